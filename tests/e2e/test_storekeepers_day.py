"""A storekeeper's day with the built program, end to end: balances counted and saved, every
kind of entry passed through again without typing, the lists re-sorted and left, receipts
accepted from two waybills of one product on one day, typed entries about to be dropped and the
question answered each way, and the program ended with entries still typed. Afterwards the
files hold exactly what was typed, read back with dbfread.

The day runs under the C.UTF-8 locale, as on a PC whose regional settings are not Russian."""

import datetime
import os
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
import driver  # noqa: E402
from driver import keys, type_text  # noqa: E402

CASE, LID, BOARD = ("АБВГ.302123.045 Корпус", "АБВГ.302124.001 Крышка",
                    "ЕЖЗИ.711000.010 Плата")
CATALOGUE = [(CASE, 12.5), (LID, 3.0), (BOARD, 1250.75)]
# Two waybills hand over the board: 30 on waybill 100, 40 on waybill 1000.
WAYBILLS = [("01", CASE, 10, 5, 12.5), ("01", LID, 20, 7, 3.0), ("01", BOARD, 30, 100, 1250.75),
            ("01", BOARD, 40, 1000, 1250.75)]
QUESTION = "Введённые данные не сохранены. Сохранить?"
SAVED = "Данные сохранены на диск."


class StorekeepersDay(driver.ProgramCase):
    catalogue = CATALOGUE
    waybills = WAYBILLS
    locale = "C.UTF-8"

    def answer_all(self, expected_last, key="Return"):
        """Answers message boxes until the one with that text; returns every text shown."""
        shown = [self.program.answer_box(key)]
        while shown[-1] != expected_last:
            shown.append(self.program.answer_box(key))
        return shown

    def enter_balance(self, row, card, quantity, storekeeper):
        self.grid.click(row, 0)
        type_text(card)
        self.grid.click(row, 4)
        type_text(quantity)
        keys("Return")
        self.grid.click(row, 5)
        type_text(str(storekeeper))
        keys("Return")
        driver.wait_for(lambda: self.grid.text(row, 5) == str(storekeeper), 5,
                        "storekeeper in row %d" % row)

    def balances(self):
        return sorted((r["NCHTO"], r["NKART"], r["OST"], r["NKL"]) for r in self.table("OSGP.DBF"))

    def receipts(self):
        return sorted((int(r["NAKL"]), r["NCHTO"], r["DOST"], r["NKOL"], r["NKL"])
                      for r in self.table("Prin.dbf"))

    def click_heading(self, grid, column):
        """The heading above a column: just above its first body cell."""
        e = grid.cell(0, column).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        driver.xdotool("mousemove", str(e.x + e.width // 2), str(e.y - 6), "sleep", "0.05",
                       "click", "1")

    # --- the day ---------------------------------------------------------------------------

    def test_a_day(self):
        today = datetime.date.today()

        # Morning: two balances counted and saved.
        self.enter_balance(0, "0012", "25", 3)
        self.enter_balance(1, "0020", "8", 2)
        driver.click(self.button(self.main, "Сохранить"))
        self.answer_all(SAVED)  # one message for each row
        self.answer_all(SAVED)
        stored = [(CASE, "0012", 25, "3"), (LID, "0020", 8, "2")]
        self.assertEqual(self.balances(), stored)

        # Every entry passed through again, by mouse, Tab and arrows, nothing typed.
        for row in (0, 1):
            self.grid.click(row, 0)
            keys("Tab")
            self.grid.click(row, 0)
            self.grid.click(row, 4)
            keys("Left", "Right")
            self.grid.click(row, 5)
            keys("Escape")
            self.grid.click(row, 1)
        self.assertEqual([self.grid.text(r, c) for r in (0, 1) for c in (0, 4, 5)],
                         ["0012", "25", "3", "0020", "8", "2"])
        # Saving again finds both stored as they are and writes nothing.
        driver.click(self.button(self.main, "Сохранить"))
        texts = [self.program.answer_box(), self.program.answer_box()]
        self.assertTrue(all("имеются в базе" in t for t in texts), texts)
        self.assertEqual(self.balances(), stored)

        # The report sorted by a heading and left; the card index opened and left.
        driver.click(self.button(self.main, "ОСТАТКИ"))
        report = self.program.window("Остатки")
        report_grid = driver.Grid(driver.find(report, "table"))
        self.click_heading(report_grid, 0)
        self.click_heading(report_grid, 0)
        driver.click(self.button(report, "Закрыть"))
        driver.wait_for(lambda: not driver.showing(report), 5, "the report to close")
        driver.click(self.button(self.main, "Оглавление"))
        index = self.program.window("Оглавление")
        driver.wait_for(lambda: driver.active(index), 5, "the card index to be active")
        keys("Escape")
        driver.wait_for(lambda: not driver.showing(index), 5, "the card index to close")
        self.assertEqual(self.balances(), stored)

        # A third balance typed, then a search: the question; Escape stays with it typed.
        self.enter_balance(2, "0030", "5", 1)
        search = [t for t in driver.find_all(self.main, "text")
                  if driver.showing(t) and t.parent.getRoleName() != "combo box"][-1]
        driver.click(search)
        type_text("302123")
        keys("Return")
        self.assertEqual(self.program.answer_box("Escape"), QUESTION)
        self.assertEqual([self.grid.text(2, c) for c in (0, 4, 5)], ["0030", "5", "1"])
        # "Все записи": the question again; "Да" saves the typed row, then lists afresh.
        driver.click(self.button(self.main, "Все записи"))
        self.assertEqual(self.program.press_in_box("Да"), QUESTION)
        self.answer_all(SAVED)
        driver.wait_for(lambda: self.grid.text(2, 0) == "", 5, "the catalogue listed afresh")
        stored.append((BOARD, "0030", 5, "1"))
        self.assertEqual(self.balances(), sorted(stored))

        # Receipts: storekeeper 3; the first line dated 20.12 by typing, the second line's date
        # cell passed through; the board accepted from both of its waybills.
        driver.click(self.button(self.main, "Приход"))
        receipts = self.program.window("Приход")
        sheet = driver.Grid(driver.find(receipts, "table"))
        driver.pick_storekeeper(receipts, 3)
        driver.wait_for(lambda: sheet.text(3, 0) == "1000", 5, "the worksheet")
        today_text = sheet.text(0, 2)
        sheet.click(0, 2)
        type_text("20122026")
        sheet.click(0, 4)
        type_text("4")
        keys("Return")
        sheet.click(1, 2)
        sheet.click(1, 4)
        type_text("2")
        keys("Return")
        sheet.click(2, 4)
        type_text("30")
        keys("Return")
        sheet.click(3, 4)
        type_text("10")
        keys("Return")
        self.assertEqual([sheet.text(r, 2) for r in range(4)],
                         ["20.12.2026", today_text, today_text, today_text])
        driver.click(self.button(receipts, "Сохранить"))
        self.answer_all(SAVED)
        accepted = [(5, CASE, datetime.date(2026, 12, 20), 4, 3), (7, LID, today, 2, 3),
                    (100, BOARD, today, 30, 3), (1000, BOARD, today, 10, 3)]
        self.assertEqual(self.receipts(), sorted(accepted))

        # The accepted view sorted by a heading; then the worksheet again, by the storekeeper.
        driver.click(self.button(receipts, "Принято"))
        driver.wait_for(lambda: sheet.cells.nColumns == 8, 5, "the accepted view")
        self.click_heading(sheet, 1)
        driver.pick_storekeeper(receipts, 3)
        driver.wait_for(lambda: sheet.cells.nColumns == 7 and sheet.text(3, 0) == "1000", 5,
                        "the worksheet again")
        self.assertEqual([sheet.text(r, 3) for r in range(4)], ["6", "18", "0", "30"])

        # Five more typed on waybill 1000, then "Закрыть": the question; "Нет" drops them.
        sheet.click(3, 4)
        type_text("5")
        keys("Return")
        driver.click(self.button(receipts, "Закрыть"))
        self.assertEqual(self.program.press_in_box("Нет"), QUESTION)
        driver.wait_for(lambda: not driver.showing(receipts), 5, "the receipts window to close")
        self.assertEqual(self.receipts(), sorted(accepted))

        # Evening: a balance changed in the main window, the receipts window again with five
        # typed on waybill 1000, the main window brought forward and "Выход": each question
        # answered "Да", and the program ends.
        self.enter_balance(1, "0020", "9", 2)
        driver.click(self.button(self.main, "Приход"))
        receipts = self.program.window("Приход")
        sheet = driver.Grid(driver.find(receipts, "table"))
        driver.pick_storekeeper(receipts, 3)
        driver.wait_for(lambda: sheet.text(3, 3) == "30", 5, "the worksheet")
        sheet.click(3, 4)
        type_text("5")
        keys("Return")
        # The receipts window stays above the main window: the storekeeper clicks the strip of
        # the main window left uncovered, and closes it with the window manager's key.
        e = self.main.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        driver.xdotool("mousemove", str(e.x + 4), str(e.y + e.height // 2), "click", "1")
        keys("alt+F4")
        # One question for the main window's row, one for the receipts window's quantity; the
        # last save's message answered, the program ends.
        self.assertEqual(self.program.press_in_box("Да"), QUESTION)
        # The row changes the count saved earlier in the day, and the message says so.
        self.assertEqual(self.program.answer_box(), SAVED + " Прежний остаток 8 заменён на 9.")
        self.assertEqual(self.program.press_in_box("Да"), QUESTION)
        box, text = self.program.message_box()
        self.assertEqual(text, SAVED)
        keys("Return")
        self.assertEqual(self.program.process.wait(10), 0)

        stored[1] = (LID, "0020", 9, "2")
        self.assertEqual(self.balances(), sorted(stored))
        accepted[3] = (1000, BOARD, today, 15, 3)
        self.assertEqual(self.receipts(), sorted(accepted))


if __name__ == "__main__":
    driver.main()
