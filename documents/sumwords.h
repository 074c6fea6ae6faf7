#pragma once

#include <QString>
#include <QtGlobal>

namespace documents {

// A sum of money as Russian documents write it out: the roubles in words, the kopecks in two
// digits, each with its noun in the form its number asks for, the first letter capital:
// 1 000 001,50 is "Один миллион один рубль 50 копеек", 21 000 is "Двадцать одна тысяча
// рублей 00 копеек". A negative sum starts with "Минус".
QString sumInWords(qint64 kopecks);

// The noun after a number: one (1, 21, 101), few (2-4, 22-24) or many (0, 5-20, 25-30, ...).
QString pluralForm(qint64 number, const QString& one, const QString& few, const QString& many);

} // namespace documents
