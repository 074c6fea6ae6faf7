/*
 * Fixed string tables from which the demo table generator picks by index. Its draws use literal
 * bounds of 30, 6 and 5, so an array's size and the bound used on it have to change together. The
 * order counts too: the number sequence is fixed, so moving an entry changes the generated tables.
 */
#pragma once

#include <array>

// The vocabulary of the generated tables (the demo tables and the benchmark tables): product
// words, the letter groups of drawing numbers, and the workshops that hand goods over.
namespace tools {

// Cyrillic in UTF-8, so readers decode with QString::fromUtf8. An initializer shorter than the
// declared 30 would still compile and leave null pointers at the end.
inline constexpr std::array<const char*, 30> productWords = {"Корпус",
                                                             "Крышка",
                                                             "Кронштейн",
                                                             "Втулка",
                                                             "Фланец",
                                                             "Плата печатная",
                                                             "Панель лицевая",
                                                             "Блок питания",
                                                             "Кожух",
                                                             "Шасси",
                                                             "Рама",
                                                             "Стойка",
                                                             "Основание",
                                                             "Планка",
                                                             "Ручка",
                                                             "Ось",
                                                             "Вал",
                                                             "Шестерня",
                                                             "Пружина",
                                                             "Прокладка",
                                                             "Шкаф приборный",
                                                             "Ящик упаковочный",
                                                             "Жгут",
                                                             "Кабель",
                                                             "Разъём",
                                                             "Пульт",
                                                             "Модуль",
                                                             "Блок управления",
                                                             "Датчик",
                                                             "Экран"};
// Becomes the first part of a drawing number: group 0 with a draw of 1234 for product 5 gives
// "АБВГ.301234.005".
inline constexpr std::array<const char*, 6> letterGroups = {"АБВГ", "ЕЖЗИ", "КЛМН",
                                                            "ПРСТ", "УФХЦ", "ЧШЭЮ"};
// Kept as text because the leading zero is part of the code. Products draw one at random while
// waybills take them in turn by waybill % 5, so waybill 7 gets index 2, "10", and lists products
// whose workshop string is equal to it.
inline constexpr std::array<const char*, 5> workshops = {"01", "03", "10", "11", "16"};

} // namespace tools
