#pragma once

// Large tables for the benchmarks: the catalogue, waybill, receipt and balance tables of any
// size, written in one go with the layout the engine creates (dBASE III, Windows-1251), so that
// a million records take seconds and every independent reader opens them.
//
// Product i has a drawing-number-and-name such as "КЛМН.300417.000 Кронштейн"; every fifth
// product is the name before it with a variant suffix (" исп.1"), so names that are the
// beginning of other names are common, and some names are in capitals. Everything follows from
// the sizes: the same sizes give the same bytes.

#include <QString>
#include <QtGlobal>

namespace bench {

// The name of product i (0-based), its price and workshop code as the catalogue holds them.
QString productName(qint64 i);
double productPrice(qint64 i);
QString productWorkshop(qint64 i);

// The waybill number of waybill line l: four lines a waybill, numbers 1..9999 (the receipt
// table keeps the number in four characters).
int waybillNumber(qint64 line);
// The product on waybill line l of a table over the first `products` products.
qint64 waybillProduct(qint64 line, qint64 products);

// Each writes its table into folder (with its trailing '/'), replacing a file of that name.
// KACZCH.DBF with products 0..count-1.
void writeCatalogue(const QString& folder, qint64 count);
// ARA.DBF: count lines over the first `products` products.
void writeWaybills(const QString& folder, qint64 count, qint64 products);
// Prin.dbf, created as the program creates it: count receipts, each against one line of a
// waybill table of waybillLines lines over `products` products, from five storekeepers on
// thirty dates.
void writeReceipts(const QString& folder, qint64 count, qint64 waybillLines, qint64 products);
// OSGP.DBF, created as the program creates it: one balance record for each of products
// 0..count-1.
void writeBalances(const QString& folder, qint64 count);
// JOURNAL.DBF, created and appended to by the program's own journal writer: count changes of
// the balance and receipt tables, thirty seconds apart from 1 January 2026 on, by five
// storekeepers, every operation in turn.
void writeJournal(const QString& folder, qint64 count);

} // namespace bench
