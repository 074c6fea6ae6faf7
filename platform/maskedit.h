#pragma once

#include <QLineEdit>
#include <QString>
#include <vector>

namespace platform {

// A line edit that takes the designed edit masks: "!99/99/00;1;_", "0000;1;_" and
// "!99/99/0000;1;_". In the mask, '0' is a required digit, '9' an optional digit, '/' the
// system's date separator, ";1" keeps the literals in the text and "_" shows unfilled places.
// A leading '!' keeps the digits of an optional sub-field to its right, so missing optional
// digits read as leading blanks (" 1. 2.26"); without it unfilled places read as blanks where
// they stand ("12  "). Masks with other letters are refused with std::invalid_argument.
//
// text() is what the program reads: literals kept, unfilled places as blanks. The line edit
// itself shows the places with "_"; typing overwrites place by place, typing the separator
// jumps to the next sub-field.
//
// Leaving: once the user has typed into it since it was cleared or given a text, leaving it
// with a required place unfilled is refused: the focus stays (a mouse click elsewhere is
// dropped) and the refusal is reported with a Russian message beginning "Неверный ввод":
// through invalidInput when something is connected to it, else in the standard error box of
// the running Application. Escape takes back what was typed since the edit was given its text
// or took the focus (an edit that was cleared becomes empty again), after which it can be left.
// exited() is emitted whenever leaving is allowed. Moving to another window is not leaving.
class MaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MaskEdit(QWidget* parent = nullptr);

    void setMask(const QString& mask, QChar dateSeparator = QLatin1Char('.'));
    QString mask() const { return m_mask; }

    QString text() const; // literals kept, blanks for unfilled places
    // Places a text: one that has the mask's layout place by place, or sub-fields split at the
    // separators (a sub-field too long keeps its last digits: "2026" fills a two-digit year
    // with "26"). Not counted as typing.
    void setText(const QString& text);
    void clear();            // every place unfilled
    bool isComplete() const; // every required place holds a digit
    bool modifiedSinceCleared() const { return m_modified; }

signals:
    // The edit was left and its text may be taken (the designed OnExit).
    void exited();
    // Leaving was refused; message is ready for the standard error box.
    void invalidInput(const QString& message);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Place
    {
        QChar literal; // null for a digit place
        bool required = false;
        int field = 0; // sub-field number of a digit place
    };

    bool isInput(int place) const { return m_places[static_cast<size_t>(place)].literal.isNull(); }
    int placeCount() const { return static_cast<int>(m_places.size()); }
    bool fieldIsOptional(int field) const;
    void display(int cursor); // shows the places, "_" for unfilled ones
    void typeCharacter(QChar character);
    void typeText(const QString& text);
    bool clearSelection();
    void reportInvalid();

    QString m_mask;
    std::vector<Place> m_places;
    std::vector<QChar> m_values; // per place: the digit, or null when unfilled
    std::vector<QChar> m_resetValues;
    bool m_rightAligned = false;
    bool m_keepLiterals = true;
    QChar m_blank = QLatin1Char('_');
    bool m_modified = false;
};

} // namespace platform
