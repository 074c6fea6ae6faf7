#include "platform/dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <limits>

namespace platform {

namespace {

const char* const keepPositionProperty = "platformKeepDesignedPosition";

// Message boxes belong to the window the user works in, so they open over it.
QWidget* dialogParent()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                             : QApplication::activeWindow();
}

int runBox(QMessageBox::Icon icon, const QString& text, bool withCancel,
           const QString& okCaption = QStringLiteral("ОК"))
{
    QMessageBox box(icon, applicationTitle, text, QMessageBox::NoButton, dialogParent());
    QPushButton* ok = box.addButton(okCaption, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    if (withCancel) {
        QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        // A question may lead to something that cannot be undone: Enter alone must not do it.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
    } else {
        box.setEscapeButton(ok);
    }
    box.exec();
    return box.clickedButton() == ok ? 1 : 0;
}

void placeForShowing(QWidget* window)
{
    if (!window->isVisible() && !window->property(keepPositionProperty).toBool())
        centreOnParent(window);
}

// Ends a local event loop once the window it watches is hidden.
class HideWatcher : public QObject
{
public:
    HideWatcher(QWidget* window, QEventLoop* loop) : m_loop(loop)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            m_loop->quit();
        return false;
    }

private:
    QEventLoop* m_loop;
};

// Work shorter than this shows no dialog at all; a dialog that flashes up is only noise.
constexpr qint64 showAfterMilliseconds = 500;
// How often the running work touches the dialog: often enough to repaint smoothly, rarely
// enough that a step of the work costs next to nothing.
constexpr qint64 touchEveryMilliseconds = 50;

// The dialog of one piece of work. Esc and the window's close button ask to stop work that may
// be stopped, as "Отмена" does, and do nothing otherwise. Asking to stop leaves it shown (the
// window stays blocked and repainted) until the work has reached the point where it stops.
class ProgressDialog : public QProgressDialog
{
public:
    ProgressDialog(QWidget* parent, const QString& text, qint64 total, bool stoppable)
        : QProgressDialog(parent), m_stoppable(stoppable)
    {
        setWindowTitle(applicationTitle);
        // Over its window it blocks that window and the windows it belongs to (the receipts
        // window belongs to the main window); without one, every window.
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        setAutoReset(false);
        setAutoClose(false);
        setMinimumDuration(0);
        setLabelText(text);
        // Room for the counts of its text to grow ("записано 9 из 99993" to "99993 из 99993")
        // without the window widening under the storekeeper's eyes.
        setMinimumWidth(qMax(420, sizeHint().width() + fontMetrics().horizontalAdvance(
                                                           QStringLiteral("000000 из 000000"))));
        // A total the bar cannot hold is shown in proportion; none known: a busy bar.
        m_scale = total > std::numeric_limits<int>::max()
                      ? total / std::numeric_limits<int>::max() + 1
                      : 1;
        setRange(0, int(total / m_scale));
        if (stoppable) {
            setCancelButton(new QPushButton(QStringLiteral("Отмена")));
            // QProgressDialog hides itself when cancelled; here the work decides when it ends.
            // (QProgressDialog makes that connection by name: only a disconnection by name
            // undoes it.)
            disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
            connect(this, &QProgressDialog::canceled, this, [this] { askStop(); });
        } else {
            setCancelButton(nullptr);
        }
        // Its Esc is a shortcut of its own that cancels and hides it (one for each cancel button
        // it has had, which make each other ambiguous): Esc is taken as in every dialog, by
        // reject, which asks to stop work that may be stopped and leaves other work alone.
        qDeleteAll(findChildren<QShortcut*>());
    }
    bool stopAsked() const { return m_stopAsked; }
    void showDone(qint64 done)
    {
        setValue(int(std::min(done, qint64(maximum()) * m_scale) / m_scale));
    }

protected:
    void reject() override
    {
        if (m_stoppable)
            askStop();
    }
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (m_stoppable)
            askStop();
    }

private:
    void askStop()
    {
        if (m_stopAsked)
            return;
        m_stopAsked = true;
        if (QPushButton* button = findChild<QPushButton*>())
            button->setEnabled(false);
        setLabelText(labelText() + QStringLiteral("\nОстанавливается…"));
    }
    bool m_stoppable;
    bool m_stopAsked = false;
    qint64 m_scale = 1;
};

// The progress of work begun through QtDialogServices: the dialog comes up only once the work
// has run about half a second, over the window that was active when it began.
class DialogProgress : public Progress
{
public:
    DialogProgress(const QString& what, qint64 total, bool stoppable)
        : m_parent(dialogParent()), m_text(what), m_total(total), m_stoppable(stoppable)
    {
        m_started.start();
        m_touched.start();
    }
    ~DialogProgress() override { delete m_dialog; }
    DialogProgress(const DialogProgress&) = delete;
    DialogProgress& operator=(const DialogProgress&) = delete;

    bool advance(qint64 done) override
    {
        // A step that moves the bar by a whole percent is shown whenever it comes: work of a
        // few long steps (a table read, then a listing) says each one as it begins.
        const qint64 percent = m_total > 0 ? done * 100 / m_total : 0;
        if (m_touched.elapsed() < touchEveryMilliseconds && percent == m_percent)
            return !stopAsked();
        m_touched.start();
        m_percent = percent;
        if (!m_dialog) {
            // At its last step the work is done but for its report: a dialog coming up full now
            // would only stand behind that report's box (after a wait for a table's lock, say).
            if (!takesLong(done) || (m_total > 0 && done >= m_total))
                return true;
            m_dialog = new ProgressDialog(m_parent, m_text, m_total, m_stoppable);
            if (m_total > 0)
                m_dialog->showDone(done);
            showAndPaint(*m_dialog);
            return !stopAsked();
        }
        if (m_total > 0)
            m_dialog->showDone(done);
        // Repaints the dialog and the window under it and takes the storekeeper's "Отмена";
        // the window's own input is blocked by the modal dialog.
        QCoreApplication::processEvents();
        return !stopAsked();
    }

    void setText(const QString& what) override
    {
        m_text = what;
        if (m_dialog && !m_dialog->stopAsked())
            m_dialog->setLabelText(what);
    }

private:
    bool stopAsked() const { return m_dialog && m_dialog->stopAsked(); }

    // Whether the work has run about half a second, or will: judged by the steps done so far,
    // so that the next step, which may be one long call, runs under the dialog already.
    bool takesLong(qint64 done) const
    {
        const qint64 elapsed = m_started.elapsed();
        if (elapsed >= showAfterMilliseconds)
            return true;
        return m_total > 0 && done > 0 && elapsed * m_total / done >= showAfterMilliseconds;
    }

    // The step after this may be one long call that processes no events: the dialog is up and
    // painted before it begins. The window system shows a new window within a few rounds.
    static void showAndPaint(ProgressDialog& dialog)
    {
        dialog.show();
        // The keys go to it, so that Esc is its own.
        dialog.raise();
        dialog.activateWindow();
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            if (dialog.windowHandle() && dialog.windowHandle()->isExposed())
                break;
            QThread::msleep(5);
        }
        dialog.repaint();
        QCoreApplication::processEvents();
    }

    QPointer<QWidget> m_parent;
    QString m_text;
    qint64 m_total;
    bool m_stoppable;
    QElapsedTimer m_started;
    QElapsedTimer m_touched;
    qint64 m_percent = 0;
    // A child of its window, which may go first.
    QPointer<ProgressDialog> m_dialog;
};

} // namespace

void QtDialogServices::message(const QString& text)
{
    runBox(QMessageBox::NoIcon, text, false);
}

bool QtDialogServices::confirm(const QString& text)
{
    return runBox(QMessageBox::Question, text, true) == 1;
}

bool QtDialogServices::confirmAction(const QString& text, const QString& action)
{
    return runBox(QMessageBox::Question, text, true, action) == 1;
}

void QtDialogServices::error(const QString& text)
{
    runBox(QMessageBox::Critical, text, false);
}

void QtDialogServices::showModal(QWidget* window)
{
    if (!window)
        return;
    placeForShowing(window);
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->exec();
        return;
    }
    const QPointer<QWidget> guard(window);
    const Qt::WindowModality before = window->windowModality();
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    HideWatcher watcher(window, &loop);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    window->raise();
    window->activateWindow();
    if (window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (guard) {
        guard->removeEventFilter(&watcher);
        guard->setWindowModality(before);
    }
}

void QtDialogServices::showModeless(QWidget* window)
{
    if (!window)
        return;
    placeForShowing(window);
    window->show();
    window->raise();
    window->activateWindow();
}

bool DialogServices::confirmAction(const QString& text, const QString&)
{
    return confirm(text);
}

QString DialogServices::saveFileName(const QString&, const QString&, const QString&)
{
    return {};
}

void DialogServices::printPreview(QPrinter&, const std::function<bool(QPrinter&)>&) {}

std::unique_ptr<Progress> DialogServices::progress(const QString&, qint64, bool)
{
    return std::make_unique<SilentProgress>();
}

DialogServices::SaveAnswer DialogServices::askToSave(const QString&)
{
    return SaveAnswer::Stay;
}

DialogServices::SaveAnswer QtDialogServices::askToSave(const QString& text)
{
    QMessageBox box(QMessageBox::Question, applicationTitle, text, QMessageBox::NoButton,
                    dialogParent());
    QPushButton* save = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* discard = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    QPushButton* stay = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Dropping what was typed cannot be undone: a plain Enter, like Escape, stays.
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == save)
        return SaveAnswer::Save;
    if (box.clickedButton() == discard)
        return SaveAnswer::Discard;
    return SaveAnswer::Stay;
}

QString QtDialogServices::saveFileName(const QString& caption, const QString& suggestedPath,
                                       const QString& filter)
{
    QFileDialog dialog(dialogParent(), caption, suggestedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QFileInfo(suggestedPath).suffix());
    dialog.selectFile(suggestedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

void QtDialogServices::printPreview(QPrinter& printer, const std::function<bool(QPrinter&)>& paint)
{
    QPrintPreviewDialog preview(&printer, dialogParent());
    preview.setWindowTitle(QStringLiteral("Предварительный просмотр"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [&](QPrinter* target) {
        // The preview paints while it is being shown, before its own loop runs: it is closed
        // from that loop.
        if (!paint(*target))
            QMetaObject::invokeMethod(&preview, &QDialog::reject, Qt::QueuedConnection);
    });
    preview.exec();
}

std::unique_ptr<Progress> QtDialogServices::progress(const QString& what, qint64 total,
                                                     bool stoppable)
{
    return std::make_unique<DialogProgress>(what, total, stoppable);
}

void MessageFeedback::report(const Outcome& outcome)
{
    if (m_noted)
        m_noted(outcome);
    if (outcome.text.isEmpty())
        return;
    const bool end = outcome.kind == Outcome::Kind::Saved || outcome.kind == Outcome::Kind::Stopped;
    if (end && !m_gathered.empty()) {
        m_endHeldBack = outcome.text;
        return;
    }
    if (!end && m_gathering.showList && m_boxes >= boxesAtMost) {
        const QString product = outcome.row != Outcome::noRow && m_gathering.productOf
                                    ? m_gathering.productOf(outcome.row)
                                    : QString();
        m_gathered.push_back({outcome.row, product, outcome.text});
        return;
    }
    if (!end)
        ++m_boxes;
    m_dialogs.message(outcome.text);
}

void MessageFeedback::finish()
{
    if (!m_gathered.empty())
        m_gathering.showList(std::exchange(m_gathered, {}));
    if (!m_endHeldBack.isEmpty())
        m_dialogs.message(std::exchange(m_endHeldBack, {}));
    m_boxes = 0;
}

void MessageFeedback::finishAfter(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void keepDesignedPosition(QWidget* window)
{
    window->setProperty(keepPositionProperty, true);
}

void centreOnParent(QWidget* window)
{
    // Client areas are centred on each other: a window's frame is not known before it is
    // shown for the first time.
    QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = parent ? parent->screen() : window->screen();
    const QRect outer =
        parent ? parent->geometry() : (screen ? screen->availableGeometry() : QRect());
    if (outer.isEmpty())
        return;
    const QSize size = window->size();
    QPoint topLeft = outer.topLeft() + QPoint((outer.width() - size.width()) / 2,
                                              (outer.height() - size.height()) / 2);
    if (screen) {
        const QRect available = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), available.left(),
                                std::max(available.left(), available.right() - size.width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), available.top(),
                                std::max(available.top(), available.bottom() - size.height() + 1)));
    }
    window->setGeometry(QRect(topLeft, size));
}

QString nothingFoundText(const QString& searched)
{
    return QStringLiteral("Ничего не найдено: «%1»").arg(searched);
}

QString savingStoppedMessage(qint64 done, qint64 total)
{
    // "из 1 строки", "из 21 строки", "из 5 строк", "из 11 строк"
    const bool one = total % 10 == 1 && total % 100 != 11;
    return QStringLiteral("Сохранение прервано: обработано %1 из %2 %3, остальные не сохранены.")
        .arg(done)
        .arg(total)
        .arg(one ? QStringLiteral("строки") : QStringLiteral("строк"));
}

} // namespace platform
