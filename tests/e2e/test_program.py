"""The built program end to end: one path through each window, and the faults met once under
real events, each driven as a storekeeper drives it and checked in the files afterwards."""

import csv
import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import driver  # noqa: E402
from driver import keys, type_text  # noqa: E402

CATALOGUE = [("АБВГ.302123.045 Корпус", 12.5), ("АБВГ.302124.001 Крышка", 3.0),
             ("ЕЖЗИ.711000.010 Плата", 1250.75)]
WAYBILLS = [("01", "АБВГ.302123.045 Корпус", 10, 5, 12.5),
            ("01", "АБВГ.302124.001 Крышка", 20, 7, 3.0),
            ("01", "ЕЖЗИ.711000.010 Плата", 30, 100, 1250.75),
            ("01", "ЕЖЗИ.711000.010 Плата", 40, 1000, 1250.75)]


class ProgramTest(driver.ProgramCase):
    catalogue = CATALOGUE
    waybills = WAYBILLS

    def test_balances_entered_and_saved(self):
        # The very first click after start, on the current cell, opens the card editor.
        self.grid.click(0, 0)
        type_text("0012")
        self.grid.click(0, 4)
        type_text("25")
        keys("Return")
        # Storekeeper 3 with the mouse: the cell, the picker's arrow, the entry.
        self.grid.click(0, 5)
        combo = driver.find(self.main, "combo box")
        driver.click(combo, offset=(-6, 0))
        entries = combo.getChildAtIndex(0)
        driver.wait_for(lambda: driver.showing(entries.getChildAtIndex(2)), 5, "the list")
        driver.click(entries.getChildAtIndex(2))
        driver.wait_for(lambda: self.grid.text(0, 5) == "3", 5, "storekeeper 3 in its cell")
        self.assertEqual(self.grid.text(0, 0), "0012")
        self.assertEqual(self.grid.text(0, 4), "25")
        driver.click(self.button(self.main, "Сохранить"))
        self.assertEqual(self.program.answer_box(), "Данные сохранены на диск.")
        records = self.table("OSGP.DBF")
        self.assertEqual(len(records), 1)
        record = records[0]
        self.assertEqual((record["NKART"], record["NCHTO"], record["NKL"], record["OST"]),
                         ("0012", "АБВГ.302123.045 Корпус", "3", 25))
        self.assertEqual(record["NSKL"], "72")
        self.assertEqual(record["DOST"], datetime.date.today())

    def test_closing_with_a_typed_row_asks_and_yes_stores_it(self):
        question = "Введённые данные не сохранены. Сохранить?"
        self.grid.click(1, 0)
        type_text("0034")
        self.grid.click(1, 4)
        type_text("7")
        keys("Return")
        self.grid.click(1, 5)
        type_text("2")
        driver.wait_for(lambda: self.grid.text(1, 5) == "2", 5, "storekeeper 2 in its cell")
        # The window manager's close key: Escape stays with the row as it was.
        keys("alt+F4")
        self.assertEqual(self.program.answer_box("Escape"), question)
        self.program.assert_running()
        self.assertEqual(self.grid.text(1, 4), "7")
        keys("alt+F4")
        self.assertEqual(self.program.press_in_box("Да"), question)
        # The save's message; once it is answered, the program ends.
        box, text = self.program.message_box()
        self.assertEqual(text, "Данные сохранены на диск.")
        keys("Return")
        self.assertEqual(self.program.process.wait(10), 0)
        records = self.table("OSGP.DBF")
        self.assertEqual([(r["NKART"], r["NCHTO"], r["OST"], r["NKL"]) for r in records],
                         [("0034", CATALOGUE[1][0], 7, "2")])

    def test_picker_keys_and_digits_after_it(self):
        # Alt+Down drops the list and leaves the row where it is; Down and Enter choose.
        self.grid.click(1, 5)
        combo = driver.find(self.main, "combo box")
        entries = combo.getChildAtIndex(0)
        keys("alt+Down")
        driver.wait_for(lambda: driver.showing(entries), 5, "the dropped list")
        keys("Down", "Return")
        driver.wait_for(lambda: self.grid.text(1, 5) in ("1", "2"), 5, "a storekeeper in row 1")
        chosen = self.grid.text(1, 5)
        self.assertEqual(self.grid.text(2, 5), "")
        # "19" typed into the picker: 1 chooses storekeeper 1, the 9 goes nowhere; nor does 002.
        self.grid.click(2, 5)
        type_text("19")
        type_text("002")
        keys("Return")
        self.assertEqual(self.grid.text(2, 5), "1")
        self.assertEqual(self.grid.text(1, 5), chosen)
        for row in (1, 2):
            self.grid.click(row, 0)
            type_text("000" + str(row))
            self.grid.click(row, 4)
            type_text("4")
            keys("Return")
        driver.click(self.button(self.main, "Сохранить"))
        text = self.program.answer_box()
        while text != "Данные сохранены на диск.":
            text = self.program.answer_box()
        self.assertEqual(sorted(r["NKL"] for r in self.table("OSGP.DBF")), sorted([chosen, "1"]))

    def test_menu_from_the_keyboard(self):
        menu_bar = driver.find(self.main, "menu bar")
        menus = driver.children(menu_bar)
        self.grid.click(0, 1)
        keys("F10")
        driver.wait_for(lambda: driver.showing(menus[0].getChildAtIndex(0)), 5, "F10: Файл")
        keys("Escape", "Escape")
        keys("alt+Cyrillic_pe")
        driver.wait_for(lambda: driver.showing(menus[1].getChildAtIndex(0)), 5, "Alt+П: Переход")
        # "О программе..." of "Помощь" through the keyboard alone.
        keys("Escape", "Escape", "alt+Cyrillic_em", "Return")
        about = self.program.window("О программе")
        # Shown is not yet active: a key pressed before the window manager hands it the focus
        # would go to the main window.
        driver.wait_for(lambda: driver.active(about), 5, "the about box to be active")
        keys("Return")
        driver.wait_for(lambda: not driver.showing(about), 5, "the about box to close")
        self.program.assert_running()

    # --- the report and the card index ---------------------------------------------------

    def write_balances(self):
        driver.write_table(
            os.path.join(self.program.folder, "OSGP.DBF"),
            "NKART C(4); DOST D; CHTO C(18); NCHTO C(50); OCN N(12,2); VES N(10,3); NKL C(1); "
            "NSKL C(2); EI C(2); CI C(2); OST N(5,0); KZK C(6)",
            [("0001", datetime.date(2026, 12, 1), "8000000", CATALOGUE[0][0], 12.5, 1.25, "2",
              "72", "01", "03", 7, "123456"),
             ("0002", datetime.date(2026, 12, 1), "8000001", CATALOGUE[1][0], 3.0, 1.25, "2",
              "72", "01", "03", 9, "123456")])

    def test_report_and_card_index_with_delete(self):
        self.write_balances()
        driver.click(self.button(self.main, "ОСТАТКИ"))
        report = self.program.window("Остатки")
        report_grid = driver.Grid(driver.find(report, "table"))
        names = [report_grid.text(r, c) for r in range(report_grid.rows())
                 for c in range(report_grid.cells.nColumns)]
        self.assertIn(CATALOGUE[0][0], names)
        self.assertIn(CATALOGUE[1][0], names)
        driver.click(self.button(report, "Закрыть"))
        driver.wait_for(lambda: not driver.showing(report), 5, "the report to close")

        driver.click(self.button(self.main, "Оглавление"))
        index = self.program.window("Оглавление")
        driver.pick_storekeeper(index, 2)
        # The search box is the window's one text field outside the storekeeper box; it
        # searches by card number as the window opens.
        search = [t for t in driver.find_all(index, "text")
                  if driver.showing(t) and t.parent.getRoleName() != "combo box"][0]
        driver.click(search)
        type_text("0002")
        keys("Return")
        cards = driver.Grid(driver.find(index, "table"))
        driver.wait_for(lambda: cards.rows() >= 1, 5, "the card found")
        cards.click(0, 0)
        # The question defaults to Cancel and Escape cancels it: neither key alone deletes the
        # card, «ОК» does.
        for key in ("Return", "Escape"):
            keys("ctrl+Delete")
            self.assertIn("0002", self.program.answer_box(key))
            self.assertEqual([r["NKART"] for r in self.table("OSGP.DBF")], ["0001", "0002"], key)
            self.assertTrue(driver.showing(index), key)
        keys("ctrl+Delete")
        self.assertIn("0002", self.program.press_in_box("ОК"))
        remaining = self.table("OSGP.DBF")
        self.assertEqual([r["NKART"] for r in remaining], ["0001"])

    def test_report_menu_through_the_accessibility_bus(self):
        # The Menu key on the focused grid opens the lists' menu; a screen reader follows the
        # focus into it and reaches its entries from there, and one is run through the bus.
        self.write_balances()
        driver.click(self.button(self.main, "ОСТАТКИ"))
        report = self.program.window("Остатки")
        report_grid = driver.Grid(driver.find(report, "table"))
        report_grid.click(0, 1)
        watch = driver.FocusWatch()
        self.addCleanup(watch.stop)
        keys("Menu")
        entry = watch.wait_for(lambda a: a.getRoleName() == "menu item", 5, "an entry focused")
        menu = entry.parent
        self.assertEqual(menu.getRoleName(), "popup menu")
        entries = driver.children(menu)
        self.assertEqual([e.name for e in entries],
                         ["Печать…", "Сохранить как PDF…", "Сохранить в Excel (XLSX)…",
                          "Сохранить как CSV…"])
        self.assertEqual(entry.name, "Печать…", "the first entry takes the focus")
        csv_path = os.path.join(self.program.folder, "balances.csv")
        driver.do_action(entries[3], "Press")
        dialog = self.program.window("Сохранить как CSV")
        driver.wait_for(lambda: driver.active(dialog), 5, "the file dialog to be active")
        keys("ctrl+a")
        type_text(csv_path)
        keys("Return")
        self.assertEqual(self.program.answer_box(), "Файл сохранён: " + csv_path)
        with open(csv_path, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f, delimiter=";"))
        self.assertEqual([(r[0], r[5], r[6], r[11]) for r in rows[1:]],
                         [("0001", CATALOGUE[0][0], "12,5", "7"),
                          ("0002", CATALOGUE[1][0], "3", "9")])

    # --- the receipts window -------------------------------------------------------------

    def open_receipts(self):
        driver.click(self.button(self.main, "Приход"))
        window = self.program.window("Приход")
        return window, driver.Grid(driver.find(window, "table"))

    def test_worksheet_accepted_saved_and_shown(self):
        window, grid = self.open_receipts()
        driver.pick_storekeeper(window, 3)
        driver.wait_for(lambda: grid.text(1, 1) == WAYBILLS[1][1], 5, "the worksheet")
        grid.click(1, 4)
        type_text("2")
        keys("Return")
        driver.click(self.button(window, "Сохранить"))
        self.program.answer_box()
        driver.click(self.button(window, "Сохранить"))
        self.program.answer_box()
        # More than outstanding on the first line: the message, then the program goes on.
        grid.click(0, 4)
        type_text("99")
        self.assertEqual(self.program.answer_box(),
                         "Вы не можете принимать больше сдаваемого кол-ва")
        self.assertEqual(grid.text(0, 4), "")
        grid.click(0, 4)
        type_text("4")
        keys("Return")
        driver.click(self.button(window, "Сохранить"))
        self.program.answer_box()
        receipts = self.table("Prin.dbf")
        accepted = sorted((r["NAKL"].strip(), r["NKOL"], r["NKL"]) for r in receipts)
        # Each line holds what was typed for it once, however often it was saved.
        self.assertEqual(accepted, [("5", 4, 3), ("7", 2, 3)])
        # The accepted view lists what was stored.
        driver.click(self.button(window, "Принято"))
        driver.wait_for(lambda: grid.cells.nColumns == 8, 5, "the accepted view")
        shown = {grid.text(r, 1) for r in range(grid.rows())}
        self.assertIn(WAYBILLS[0][1], shown)
        self.assertIn(WAYBILLS[1][1], shown)
        self.program.assert_running()

    def test_keys_without_storekeeper_survive_the_message(self):
        window, grid = self.open_receipts()
        for attempt, key in enumerate(["Escape", "Return", "Escape"]):
            grid.click(attempt % 2, 4)
            type_text("5")
            self.assertEqual(self.program.answer_box(key),
                             "Вы не можете принимать товар без выбора кладовщика!")
            while not self.program.no_message_box():
                self.program.answer_box(key)
        self.program.assert_running()

    def test_waybill_search_takes_typed_bounds(self):
        window, grid = self.open_receipts()
        # The bounds' boxes, known by the texts they open with.
        def box_showing(text):
            return [c for c in driver.find_all(window, "combo box") if driver.find_all(c, "text")
                    and driver.find_all(c, "text")[0].queryText().getText(0, -1) == text][0]
        lower, upper = box_showing("1"), box_showing("1000")
        for box, text in ((lower, "100"), (upper, "999")):
            driver.click(driver.find_all(box, "text")[0])
            keys("ctrl+a")
            type_text(text)
        driver.click(self.button(window, "Поиск по накладным"))
        driver.wait_for(lambda: grid.text(0, 0) == "100", 5, "the search from waybill 100")
        self.assertEqual(driver.find_all(lower, "text")[0].queryText().getText(0, -1), "100")
        self.assertEqual([grid.text(r, 0) for r in range(grid.rows()) if grid.text(r, 0)], ["100"])


if __name__ == "__main__":
    driver.main()
