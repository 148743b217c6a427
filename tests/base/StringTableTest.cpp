/*
 * Checks the order and texts of the string table, and what a lookup gives for a known and an
 * unknown id.
 */
#include <gtest/gtest.h>

#include "base/StringTable.h"

TEST(StringTable, IdsAreUniqueAndTextsValid) {
    for (const StringEntry* e = StringTableBegin(); e != StringTableEnd(); ++e) {
        if (e + 1 != StringTableEnd()) {
            // Strict less-than demands ascending order as well: ids 5, 7, 6 would fail without a
            // duplicate.
            EXPECT_LT(e->id, (e + 1)->id) << "id given twice: " << e->id;
        }
        ASSERT_NE(e->text, nullptr) << e->id;
    }
}

TEST(StringTable, MissingIdNamesItself) {
    EXPECT_TRUE(HasString(40248));
    EXPECT_EQ(LoadStringW(40248), L"Movra \u0441\u043E\u043E\u0431\u0449\u0430\u0435\u0442");
    EXPECT_FALSE(HasString(12345));
    EXPECT_EQ(LoadStringUtf8(12345), "Неверный ID сообщения: 12345.");
}
