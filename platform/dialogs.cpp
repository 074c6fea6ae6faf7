#include "platform/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace platform {

namespace {

const char* const keepPositionProperty = "platformKeepDesignedPosition";

// Message boxes belong to the window the user works in, so they open over it.
QWidget* dialogParent()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                             : QApplication::activeWindow();
}

int runBox(QMessageBox::Icon icon, const QString& text, bool withCancel)
{
    QMessageBox box(icon, applicationTitle, text, QMessageBox::NoButton, dialogParent());
    QPushButton* ok = box.addButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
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

} // namespace

void QtDialogServices::message(const QString& text)
{
    runBox(QMessageBox::NoIcon, text, false);
}

bool QtDialogServices::confirm(const QString& text)
{
    return runBox(QMessageBox::Question, text, true) == 1;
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

QString DialogServices::saveFileName(const QString&, const QString&, const QString&)
{
    return {};
}

void DialogServices::printPreview(QPrinter&, const std::function<void(QPrinter&)>&) {}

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

void QtDialogServices::printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint)
{
    QPrintPreviewDialog preview(&printer, dialogParent());
    preview.setWindowTitle(QStringLiteral("Предварительный просмотр"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [&](QPrinter* target) { paint(*target); });
    preview.exec();
}

void MessageFeedback::report(const Outcome& outcome)
{
    if (m_noted)
        m_noted(outcome);
    if (!outcome.text.isEmpty())
        m_dialogs.message(outcome.text);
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

} // namespace platform
