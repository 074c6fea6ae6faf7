#pragma once

#include <QLineEdit>
#include <QString>

namespace platform {

// A line edit that takes the designed edit masks: "!99/99/00;1;_", "0000;1;_" and
// "!99/99/0000;1;_". In the mask, '0' is a required digit, '9' an optional digit, '/' the
// system's date separator, ";1" keeps the literals in the text and "_" shows unfilled places.
// text() is what the program reads: literals kept, unfilled places as blanks. Once the user
// has typed into it, leaving it with a required place unfilled is refused (the focus stays and
// invalidInput is raised); Escape empties it again.
class MaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MaskEdit(QWidget* parent = nullptr);

    void setMask(const QString& mask, QChar dateSeparator = QLatin1Char('.'));
    QString mask() const { return m_mask; }

    QString text() const;           // literals kept, blanks for unfilled places
    void setText(const QString& text);
    void clear();                   // every place unfilled
    bool isComplete() const;        // every required place holds a digit
    bool modifiedSinceCleared() const { return m_modified; }

signals:
    // The edit was left and its text may be taken (the designed OnExit).
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_mask;
    bool m_modified = false;
};

} // namespace platform
