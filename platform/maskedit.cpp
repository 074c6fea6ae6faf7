/*
 * Edits digits under a fixed pattern of places. The mask is parsed into m_places, one entry per
 * shown character, and m_values holds a digit or null for the same index, so both vectors must
 * keep the same length. Typing, pasting, erasing and setting a text change m_values first, then
 * display() rewrites the underlying line edit from it; text() builds the program's reading from
 * the same values. m_modified records typing and m_resetValues what Escape restores, and the focus
 * handlers use both to decide whether the user may go.
 */
#include "platform/maskedit.h"

#include "platform/application.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <stdexcept>

namespace platform {

namespace {

// Drops the rest of the mouse click whose press tried to take the focus away from a refusing
// edit: the press and its release must not act on the widget that was clicked (a grid would
// otherwise move its current cell under the still focused edit). It ends itself once it has
// seen both, or after a moment if one of them never comes.
class ClickSwallower : public QObject
{
public:
    explicit ClickSwallower(QWidget* window) : m_window(window)
    {
        // The filter sits on the application because the clicked widget is not known here. The
        // object has no parent and owns itself: finish() is its only way out, and since the timer
        // has this object as context it cannot fire after the deletion.
        qApp->installEventFilter(this);
        QTimer::singleShot(2000, this, [this] { finish(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // m_window turns null if the window is destroyed, and from then on every click passes
        // through.
        if (!widget || !m_window || widget->window() != m_window)
            return false; // a message box shown meanwhile takes its clicks
        // The second press of a quick pair arrives as a double click instead of a press, so both
        // count as the press.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            m_press = true;
        if (type == QEvent::MouseButtonRelease)
            m_release = true;
        if (m_press && m_release)
            finish();
        return true;
    }

private:
    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    bool m_press = false;
    bool m_release = false;
};

} // namespace

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent)
{
    // Every change of the text goes through the mask: no paste by menu or drop around it.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setInputMethodHints(Qt::ImhDigitsOnly);
    // Gives the edit a working mask from the start: four required digits in one sub-field,
    // literals kept.
    setMask(QStringLiteral("0000;1;_"));
}

void MaskEdit::setMask(const QString& mask, QChar dateSeparator)
{
    QString body = mask;
    bool keepLiterals = true;
    QChar blank = QLatin1Char('_');
    // The split comes before any escape is read, so ';' always separates parts. Omitted parts keep
    // the defaults above, and only an exact "0" in the second part drops the literals.
    const QStringList parts = mask.split(QLatin1Char(';'));
    if (parts.size() > 3)
        throw std::invalid_argument("edit mask with more than three parts");
    body = parts.at(0);
    if (parts.size() >= 2)
        keepLiterals = parts.at(1) != QLatin1String("0");
    if (parts.size() >= 3 && !parts.at(2).isEmpty())
        blank = parts.at(2).at(0);

    bool rightAligned = false;
    std::vector<Place> places;
    // Adjacent digit places share a number and any literal ends the run. "!99/99/0000" gives
    // sub-fields 1, 2 and 3 over ten places; the leading '!' takes no place itself.
    int field = 0;
    bool inField = false;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (i == 0 && c == QLatin1Char('!')) {
            rightAligned = true;
            continue;
        }
        Place place;
        if (c == QLatin1Char('0') || c == QLatin1Char('9')) {
            place.required = c == QLatin1Char('0');
            if (!inField)
                ++field;
            inField = true;
            place.field = field;
        } else if (c == QLatin1Char('/')) {
            place.literal = dateSeparator;
            inField = false;
        } else if (c == QLatin1Char('\\') && i + 1 < body.size()) {
            // The escaped character is taken as it is, so a backslash before '0' shows a fixed
            // zero instead of a digit place. A lone backslash at the very end is a literal.
            place.literal = body.at(++i);
            inField = false;
        } else if (c.isLetter() || c == QLatin1Char('#') || c == QLatin1Char('!') ||
                   c == QLatin1Char('>') || c == QLatin1Char('<')) {
            throw std::invalid_argument("edit mask character not supported: " +
                                        QString(c).toStdString());
        } else {
            place.literal = c;
            inField = false;
        }
        places.push_back(place);
    }

    // Members change only after the whole mask has been read, so a refused mask throws and leaves
    // the former one working.
    m_mask = mask;
    m_places = std::move(places);
    m_rightAligned = rightAligned;
    m_keepLiterals = keepLiterals;
    m_blank = blank;
    // The limit has to fit the new mask before clear() shows it, or a longer pattern would be cut.
    // clear() also resizes m_values to the new places.
    setMaxLength(placeCount());
    clear();
}

// One required place makes the whole sub-field required, so "90" is not optional while "99" is.
bool MaskEdit::fieldIsOptional(int field) const
{
    for (const Place& place : m_places) {
        if (place.literal.isNull() && place.field == field && place.required)
            return false;
    }
    return true;
}

// QLineEdit::text() is not virtual: a call through a QLineEdit pointer gets the shown text with
// the blank characters instead of this one. The same holds for setText() and clear(), which would
// then bypass m_values.
QString MaskEdit::text() const
{
    QString result;
    int i = 0;
    while (i < placeCount()) {
        if (!isInput(i)) {
            if (m_keepLiterals)
                result += m_places[static_cast<size_t>(i)].literal;
            ++i;
            continue;
        }
        const int field = m_places[static_cast<size_t>(i)].field;
        int end = i;
        while (end < placeCount() && isInput(end) &&
               m_places[static_cast<size_t>(end)].field == field)
            ++end;
        // Digits are gathered from wherever they stand and padded on the left. With "!99/99/00", a
        // 1 typed into the first place is stored there and shown as "1_", but reads as " 1".
        if (m_rightAligned && fieldIsOptional(field)) {
            QString digits;
            for (int p = i; p < end; ++p) {
                if (!m_values[static_cast<size_t>(p)].isNull())
                    digits += m_values[static_cast<size_t>(p)];
            }
            result += QString(end - i - digits.size(), QLatin1Char(' ')) + digits;
        } else {
            for (int p = i; p < end; ++p) {
                const QChar value = m_values[static_cast<size_t>(p)];
                result += value.isNull() ? QChar(QLatin1Char(' ')) : value;
            }
        }
        i = end;
    }
    return result;
}

void MaskEdit::setText(const QString& text)
{
    // A text of the mask's length with every literal in position is taken place by place, which
    // lets the result of text() with literals kept come back unchanged: in " 1. 2.26" the blanks
    // become unfilled places.
    std::vector<QChar> values(m_places.size());
    bool sameLayout = text.size() == placeCount();
    for (int i = 0; sameLayout && i < placeCount(); ++i) {
        if (!isInput(i) && text.at(i) != m_places[static_cast<size_t>(i)].literal)
            sameLayout = false;
    }
    if (sameLayout) {
        for (int i = 0; i < placeCount(); ++i) {
            if (isInput(i) && text.at(i).isDigit())
                values[static_cast<size_t>(i)] = text.at(i);
        }
    } else {
        // Sub-fields: the runs of digits of the text, in order.
        QStringList pieces;
        QString piece;
        for (QChar c : text) {
            if (c.isDigit()) {
                piece += c;
            } else if (c != QLatin1Char(' ')) {
                // Any character other than a digit or a space closes a piece, even an empty one,
                // so "1..26" leaves the second sub-field unfilled. Spaces are skipped without
                // closing.
                pieces.append(piece);
                piece.clear();
            }
        }
        pieces.append(piece);
        int i = 0;
        qsizetype next = 0;
        while (i < placeCount()) {
            if (!isInput(i)) {
                ++i;
                continue;
            }
            const int field = m_places[static_cast<size_t>(i)].field;
            int end = i;
            while (end < placeCount() && isInput(end) &&
                   m_places[static_cast<size_t>(end)].field == field)
                ++end;
            QString digits = next < pieces.size() ? pieces.at(next++) : QString();
            const int width = end - i;
            if (digits.size() > width)
                digits = digits.right(width);
            // For "!99/99/00", "1.2.2026" splits into 1, 2 and 2026. The first two are optional
            // and go to the right end of their sub-fields, the last is cut to 26, and the edit
            // reads " 1. 2.26".
            const int start = m_rightAligned && fieldIsOptional(field)
                                  ? end - static_cast<int>(digits.size())
                                  : i;
            for (qsizetype d = 0; d < digits.size(); ++d)
                values[static_cast<size_t>(start + d)] = digits.at(d);
            i = end;
        }
    }
    // The new text is also what Escape returns to, and with m_modified false even an incomplete
    // one can be left.
    m_values = values;
    m_resetValues = values;
    m_modified = false;
    display(0);
    setModified(false);
}

void MaskEdit::clear()
{
    m_values.assign(m_places.size(), QChar());
    m_resetValues = m_values;
    m_modified = false;
    display(0);
    setModified(false);
}

// Optional places are not looked at, so a mask made only of '9' places is complete even when
// empty.
bool MaskEdit::isComplete() const
{
    for (int i = 0; i < placeCount(); ++i) {
        if (isInput(i) && m_places[static_cast<size_t>(i)].required &&
            m_values[static_cast<size_t>(i)].isNull())
            return false;
    }
    return true;
}

// Each place is shown as exactly one character. Cursor and selection positions therefore serve
// directly as indexes into m_values throughout the class.
void MaskEdit::display(int cursor)
{
    QString shown;
    shown.reserve(placeCount());
    for (int i = 0; i < placeCount(); ++i) {
        if (!isInput(i))
            shown += m_places[static_cast<size_t>(i)].literal;
        else
            shown += m_values[static_cast<size_t>(i)].isNull() ? m_blank
                                                               : m_values[static_cast<size_t>(i)];
    }
    if (QLineEdit::text() != shown)
        QLineEdit::setText(shown);
    setCursorPosition(std::clamp(cursor, 0, placeCount()));
}

// Returns true if there was a selection, even one covering only literals or unfilled places, so
// that Backspace and Delete do not go on to erase a further place. The range is read before
// display(), which drops the selection.
bool MaskEdit::clearSelection()
{
    if (!hasSelectedText())
        return false;
    const int start = selectionStart();
    const int end = start + static_cast<int>(selectedText().size());
    for (int i = start; i < end && i < placeCount(); ++i) {
        if (isInput(i) && !m_values[static_cast<size_t>(i)].isNull()) {
            m_values[static_cast<size_t>(i)] = QChar();
            m_modified = true;
        }
    }
    display(start);
    return true;
}

void MaskEdit::typeCharacter(QChar character)
{
    clearSelection();
    int cursor = cursorPosition();
    if (character.isDigit()) {
        // A digit typed in front of a literal goes to the next digit place: at position 2 of
        // "99/99/00" it lands in place 3. Past the last digit place it is dropped.
        int place = cursor;
        while (place < placeCount() && !isInput(place))
            ++place;
        if (place >= placeCount())
            return;
        m_values[static_cast<size_t>(place)] = character;
        m_modified = true;
        int next = place + 1;
        while (next < placeCount() && !isInput(next))
            ++next;
        display(next);
        return;
    }
    // Typing a separator finishes the sub-field: the cursor goes past the next such literal.
    for (int i = cursor; i < placeCount(); ++i) {
        if (!isInput(i) && m_places[static_cast<size_t>(i)].literal == character) {
            display(i + 1);
            return;
        }
    }
}

void MaskEdit::typeText(const QString& text)
{
    for (QChar c : text)
        typeCharacter(c);
}

// Only keys that leave the text alone go to QLineEdit. Its own editing would change the shown text
// without m_values, and the next display() would undo that.
void MaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Paste) {
        typeText(QApplication::clipboard()->text());
        return;
    }
    if (event == QKeySequence::Cut) {
        if (hasSelectedText())
            QApplication::clipboard()->setText(selectedText());
        clearSelection();
        return;
    }
    if (event == QKeySequence::Copy || event == QKeySequence::SelectAll) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    // Clearing m_modified is what lets the user leave afterwards, even if the restored values are
    // incomplete. The key is accepted so that a dialog around the edit does not close on it.
    case Qt::Key_Escape:
        m_values = m_resetValues;
        m_modified = false;
        display(0);
        event->accept();
        return;
    case Qt::Key_Backspace:
        // Steps left over literals to the nearest digit place: with "99/99/00" and the cursor at
        // 3, place 1 is emptied and the cursor goes there. The digits behind do not move up.
        if (!clearSelection()) {
            int place = cursorPosition() - 1;
            while (place >= 0 && !isInput(place))
                --place;
            if (place >= 0) {
                if (!m_values[static_cast<size_t>(place)].isNull())
                    m_modified = true;
                m_values[static_cast<size_t>(place)] = QChar();
                display(place);
            }
        }
        event->accept();
        return;
    case Qt::Key_Delete:
        // Empties the next digit place at or after the cursor, which stays where it is.
        if (!clearSelection()) {
            int place = cursorPosition();
            while (place < placeCount() && !isInput(place))
                ++place;
            if (place < placeCount()) {
                if (!m_values[static_cast<size_t>(place)].isNull())
                    m_modified = true;
                m_values[static_cast<size_t>(place)] = QChar();
                display(cursorPosition());
            }
        }
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QLineEdit::keyPressEvent(event); // moving only; Enter goes on to the window
        return;
    default:
        break;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeText(typed);
        event->accept();
        return;
    }
    event->ignore(); // other keys are for the window
}

// Only committed text is used; the base handler is not called because it would insert into the
// line edit directly.
void MaskEdit::inputMethodEvent(QInputMethodEvent* event)
{
    typeText(event->commitString());
    event->accept();
}

void MaskEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // QLineEdit would paste the selection itself on this release, so the event ends here even
    // where the platform has no such selection.
    if (event->button() == Qt::MiddleButton) {
        // The selection paste of X11 goes through the mask like typing.
        if (QApplication::clipboard()->supportsSelection())
            typeText(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// A refused leave gives the focus back while m_modified is still true. Without the test the
// half-typed digits would then become what Escape restores.
void MaskEdit::focusInEvent(QFocusEvent* event)
{
    // Escape goes back to what the edit held when the user came to it.
    if (!m_modified)
        m_resetValues = m_values;
    QLineEdit::focusInEvent(event);
}

void MaskEdit::focusOutEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    // Another window taking the focus (a message box among them) is no leaving: the edit keeps
    // the focus inside its own window. On Windows a window that opens takes the focus before
    // it is the active window, so the focus leaves for it with no reason of its own: where the
    // focus has gone tells it then.
    const QWidget* focused = QApplication::focusWidget();
    const bool leaving = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                         (!focused || focused->window() == window());
    // An unfinished text the user did not type may be left. A hidden edit, or one in a hidden
    // window, is let go too, since it could not take the focus back. With "0000", typing 20 holds
    // the user here until it is completed or Escape is pressed.
    if (leaving && m_modified && !isComplete() && isVisible() && window()->isVisible()) {
        QLineEdit::focusOutEvent(event);
        // The focus is taken back before the report, so a message box opened by it finds the edit
        // focused and its opening counts as a change of window. The click filter is likewise in
        // place before the report.
        setFocus(Qt::OtherFocusReason);
        if (reason == Qt::MouseFocusReason)
            new ClickSwallower(window());
        reportInvalid();
        return;
    }
    QLineEdit::focusOutEvent(event);
    // A receiver can still meet an incomplete text, as one that was not typed is let through
    // above.
    if (leaving)
        emit exited();
}

void MaskEdit::reportInvalid()
{
    // The shown text is quoted, not text(), so that the user sees the unfilled places as blank
    // characters.
    const QString message =
        QStringLiteral("Неверный ввод: \"%1\". Введите все цифры или нажмите Esc, чтобы "
                       "отменить ввод.")
            .arg(QLineEdit::text());
    // Exactly one channel is used: a connected receiver, else the application's dialogs, else the
    // log when there is no application or it has no dialogs.
    if (isSignalConnected(QMetaMethod::fromSignal(&MaskEdit::invalidInput))) {
        emit invalidInput(message);
        return;
    }
    if (Application* application = Application::instance(); application && application->dialogs()) {
        application->dialogs()->error(message);
        return;
    }
    qWarning("%s", qUtf8Printable(message));
}

} // namespace platform
