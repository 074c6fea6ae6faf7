// Two copies of the program reversing the same receipt at once, each a process of its own: one
// of them takes it back, the other finds it changed, and never is more taken back than was
// accepted.

#include "tests/support/independentreaders.h"
#include "tests/support/tablebuilder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

const QString changed = QStringLiteral(
    "message: Приёмка изменена на другом рабочем месте. Обновите список («Принято»).");

TEST(ReversalByTwoCopies, TakesBackNoMoreThanWasAccepted)
{
    // Each round a fresh folder with one receipt of 5; both copies take back 3, or both the
    // whole 5.
    const int rounds = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const int quantity = round % 2 == 0 ? 3 : 5;
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + QLatin1Char('/');
        testsupport::receiptTable()
            .record({"1", "5", "Болт", "20261220", "10", "5", "1"})
            .record({"2", "6", "Гайка", "20261220", "10", "4", "1"})
            .write(folder);
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int copy = 0; copy < 2; ++copy) {
            auto saver = std::make_unique<QProcess>();
            saver->start(SKLAD_SAVER, {"reverse", folder, QString::number(copy), "2", "5", "Болт",
                                       "20.12.2026", "5", QString::number(quantity)});
            copies.push_back(std::move(saver));
        }
        QStringList said;
        for (auto& saver : copies) {
            ASSERT_TRUE(saver->waitForFinished(60000));
            said << QString::fromUtf8(saver->readAllStandardOutput()).trimmed();
        }
        said.sort();
        const QString done = QStringLiteral("message: Сторно выполнено: принято было 5, стало %1.")
                                 .arg(5 - quantity);
        EXPECT_EQ(said, QStringList({changed, done}));

        const QJsonArray receipts = testsupport::dbfreadRecords(folder + "Prin.dbf");
        ASSERT_EQ(receipts.size(), quantity == 5 ? 1 : 2);
        EXPECT_EQ(receipts.last().toObject()["NCHTO"].toString(), "Гайка");
        if (quantity == 3) {
            EXPECT_EQ(receipts[0].toObject()["NKOL"].toDouble(), 2);
        }
        const QJsonArray journal = testsupport::dbfreadRecords(folder + "JOURNAL.DBF");
        ASSERT_EQ(journal.size(), 1);
        const QJsonObject record = journal[0].toObject();
        EXPECT_EQ(record["OPER"].toString(), "сторно");
        EXPECT_EQ(record["NCHTO"].toString(), "Болт");
        EXPECT_EQ(record["KOLDO"].toDouble(), 5);
        EXPECT_EQ(record["KOLPOSLE"].toDouble(), 5 - quantity);
        EXPECT_TRUE(record["PRICH"].toString().startsWith("Сторно ")) << "one copy's reason";
    }
}

} // namespace
