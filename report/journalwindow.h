#pragma once

// "Журнал изменений": the journal of changes as a read-only list, newest first, opened modally
// from the main window's menu "Показать" and, for one card, from the card index.
//
//   TitleLabel     "Журнал изменений", or which card's history is listed
//   FromEdit       the first day listed (a masked date; empty: from the first record on)
//   ToEdit         the last day listed (empty: up to the last record)
//   StorekeeperBox every storekeeper, or one of the storekeeper list
//   TableBox       both tables, OSGP.DBF or Prin.dbf (a card's history: OSGP.DBF alone)
//   OperationBox   every operation, or one of "добавлено", "изменено", "удалено", "сторно"
//   NameEdit       a text found anywhere in the product name
//   ShowButton     "Показать": lists the records the filters let through (so does Enter in a
//                  filter)
//   Grid           the records, one a row; a click on a heading sorts by that column, the
//                  context menu (and Ctrl+P) prints the list or saves it as PDF, XLSX or CSV
//   CountLabel     how many records are listed, or that there is no journal yet
//   CloseButton    "Закрыть": closes the window (so do Esc and the title-bar close)

#include "report/journallist.h"
#include "store/dataset.h"

#include <QDialog>
#include <QStringList>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace platform {
class MaskEdit;
class PictureButton;
class TextGrid;
struct Session;
} // namespace platform

namespace report {

class JournalWindow : public QDialog
{
    Q_OBJECT
public:
    // storekeepers: the program's storekeeper list ("1. Ардинова О.Т.", ...). With card, the
    // window lists that card's history in the balance table.
    JournalWindow(platform::Session& session, const QStringList& storekeepers,
                  std::optional<JournalCard> card = std::nullopt, QWidget* parent = nullptr);

    // Reads the journal and lists it as the filters stand; a journal that does not read raises
    // the engine's error and lists nothing.
    void readJournal();

    void ShowButtonClick();
    void CloseButtonClick();

    QLabel* TitleLabel;
    platform::MaskEdit* FromEdit;
    platform::MaskEdit* ToEdit;
    QComboBox* StorekeeperBox;
    QComboBox* TableBox;
    QComboBox* OperationBox;
    QLineEdit* NameEdit;
    platform::PictureButton* ShowButton;
    platform::TextGrid* Grid;
    QLabel* CountLabel;
    platform::PictureButton* CloseButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The filter the controls choose; none when a date does not read (the message is shown).
    std::optional<JournalFilter> chosenFilter();
    void list(const JournalFilter& filter);
    platform::Session& m_session;
    std::optional<JournalCard> m_card;
    store::TQuery m_query;
    JournalRecords m_records;
    QStringList m_filterLines; // what the listed records were chosen by, for the printouts
};

// Opens the journal window modally over parent once the journal has been read, so that a
// journal that does not read shows its error and no window.
void showJournal(platform::Session& session, const QStringList& storekeepers,
                 std::optional<JournalCard> card, QWidget* parent);

// The storekeeper list a combo box of the program holds.
QStringList storekeeperList(const QComboBox& box);

} // namespace report
