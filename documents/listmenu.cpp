#include "documents/listmenu.h"

#include "documents/files.h"
#include "documents/printing.h"
#include "platform/application.h"
#include "platform/session.h"

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QStandardPaths>

namespace documents {

namespace {

// The folder of the last file saved from any list, for the next suggestion.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

// Two ways the platform reports one press of the Menu key (a context menu event and the key
// itself) come within this time of each other.
constexpr qint64 sameKeyMilliseconds = 300;

} // namespace

ListMenu::ListMenu(QAbstractItemView* view, platform::Session& session,
                   std::function<Document()> buildDocument)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_session(session),
      m_build(std::move(buildDocument)), m_menu(new QMenu(view))
{
    m_menu->setObjectName(QStringLiteral("ListMenu"));
    m_print = m_menu->addAction(QStringLiteral("Печать…"));
    // Shown in the menu; the grid takes the key itself (see eventFilter), so that it works
    // wherever the grid has the focus, whichever window the platform considers active.
    m_print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_print->setShortcutContext(Qt::WidgetShortcut);
    QAction* pdf = m_menu->addAction(QStringLiteral("Сохранить как PDF…"));
    QAction* xlsx = m_menu->addAction(QStringLiteral("Сохранить в Excel (XLSX)…"));
    QAction* csv = m_menu->addAction(QStringLiteral("Сохранить как CSV…"));
    connect(m_print, &QAction::triggered, this, platform::guarded(this, &ListMenu::print),
            Qt::QueuedConnection);
    connect(pdf, &QAction::triggered, this, platform::guarded(this, &ListMenu::savePdf),
            Qt::QueuedConnection);
    connect(xlsx, &QAction::triggered, this, platform::guarded(this, &ListMenu::saveXlsx),
            Qt::QueuedConnection);
    connect(csv, &QAction::triggered, this, platform::guarded(this, &ListMenu::saveCsv),
            Qt::QueuedConnection);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

ListMenu::~ListMenu() = default;

QPoint ListMenu::keyboardPosition() const
{
    const QRect cell = m_view->visualRect(m_view->currentIndex());
    const QPoint local = cell.isValid() && m_view->viewport()->rect().intersects(cell)
                             ? cell.bottomLeft()
                             : QPoint(0, 0);
    return m_view->viewport()->mapToGlobal(local);
}

void ListMenu::popUp(const QPoint& globalPosition, bool fromKeyboard)
{
    if (m_open)
        return;
    m_open = true;
    if (fromKeyboard) {
        // Once the menu is up, in its own loop: before it is shown the menu would forget it.
        QMetaObject::invokeMethod(
            m_menu,
            [menu = m_menu, first = m_print] {
                if (menu->isVisible() && !menu->activeAction())
                    menu->setActiveAction(first);
            },
            Qt::QueuedConnection);
    }
    m_menu->exec(globalPosition);
    m_open = false;
    m_closed.start();
}

bool ListMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != static_cast<QObject*>(m_view) && watched != m_viewport)
        return QObject::eventFilter(watched, event);
    const bool justClosed =
        m_open || (m_closed.isValid() && m_closed.elapsed() < sameKeyMilliseconds);
    switch (event->type()) {
    case QEvent::ContextMenu: {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
            if (!justClosed)
                popUp(keyboardPosition(), true);
        } else {
            popUp(menuEvent->globalPos());
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A right click opens the menu without moving the current cell (and without the
        // handlers that a move runs).
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_P && key->modifiers() == Qt::ControlModifier) {
            QMetaObject::invokeMethod(this, platform::guarded(this, &ListMenu::print),
                                      Qt::QueuedConnection);
            return true;
        }
        const bool menuKey = key->key() == Qt::Key_Menu ||
                             (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        if (!menuKey)
            break;
        if (!justClosed)
            popUp(keyboardPosition(), true);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QString ListMenu::askPath(const Document& document, const QString& caption,
                          const QString& extension, const QString& filter)
{
    // The first folder of these that is there: a user without a Documents folder would else be
    // offered a path that cannot be saved into.
    QString folder = QDir::homePath();
    for (const QString& candidate :
         {lastFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) {
            folder = candidate;
            break;
        }
    }
    const QString name =
        QStringLiteral("%1 %2.%3")
            .arg(document.fileStem, m_session.locale.today().toString(QStringLiteral("yyyy-MM-dd")),
                 extension);
    QString path = m_session.dialogs->saveFileName(caption, QDir(folder).filePath(name), filter);
    if (path.isEmpty())
        return {};
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + extension;
    lastFolder() = QFileInfo(path).absolutePath();
    return path;
}

void ListMenu::saved(const QString& path)
{
    m_session.dialogs->message(
        QStringLiteral("Файл сохранён: %1").arg(QDir::toNativeSeparators(path)));
}

void ListMenu::print()
{
    printDocument(m_build());
}

void ListMenu::printDocument(const Document& document)
{
    QPrinter printer(QPrinter::HighResolution);
    Printout printout(document);
    bool measured = false;
    {
        // The measuring of a long list takes a while too: under its progress, which closes
        // before the preview opens.
        const std::unique_ptr<platform::Progress> progress =
            startProgress(QStringLiteral("Печать"), document);
        measured = printout.setUp(printer, progress.get());
    }
    if (!measured) {
        m_session.dialogs->message(QStringLiteral("Печать остановлена."));
        return;
    }
    // A preview stopped while painting is closed rather than left with the pages painted so far:
    // those would say "Лист N из M" of sheets never painted, and could be printed as if whole.
    bool stopped = false;
    m_session.dialogs->printPreview(printer, [&](QPrinter& target) {
        const std::unique_ptr<platform::Progress> progress =
            startProgress(QStringLiteral("Печать"), document);
        stopped = printout.paint(target, progress.get()) < 0;
        return !stopped;
    });
    if (stopped)
        m_session.dialogs->message(QStringLiteral("Печать остановлена: выведены не все листы."));
}

std::unique_ptr<platform::Progress> ListMenu::startProgress(const QString& what,
                                                            const Document& document) const
{
    return m_session.dialogs->progress(
        QStringLiteral("%1: %2 строк").arg(what).arg(document.rowCount), 2 * document.rowCount,
        true);
}

void ListMenu::writeFile(const QString& what, const Document& document, const QString& path,
                         Writer write)
{
    bool written = false;
    {
        const std::unique_ptr<platform::Progress> progress = startProgress(what, document);
        written = write(document, path, progress.get());
    }
    if (written)
        saved(path);
    else
        m_session.dialogs->message(QStringLiteral("Сохранение остановлено: файл %1 не записан.")
                                       .arg(QDir::toNativeSeparators(path)));
}

void ListMenu::savePdf()
{
    savePdfDocument(m_build());
}

void ListMenu::savePdfDocument(const Document& document)
{
    const QString path = askPath(document, QStringLiteral("Сохранить как PDF"),
                                 QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    writeFile(QStringLiteral("Сохранение PDF"), document, path, writePdf);
}

void ListMenu::saveXlsx()
{
    const Document document = m_build();
    const QString path = askPath(document, QStringLiteral("Сохранить в Excel"),
                                 QStringLiteral("xlsx"), QStringLiteral("Книга Excel (*.xlsx)"));
    if (path.isEmpty())
        return;
    writeFile(QStringLiteral("Сохранение в Excel"), document, path, writeXlsx);
}

void ListMenu::saveCsv()
{
    const Document document = m_build();
    const QString path = askPath(document, QStringLiteral("Сохранить как CSV"),
                                 QStringLiteral("csv"), QStringLiteral("Текст CSV (*.csv)"));
    if (path.isEmpty())
        return;
    writeFile(QStringLiteral("Сохранение CSV"), document, path, writeCsv);
}

} // namespace documents
