#include "app/domain/uuid/uuid7.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lintra;

namespace {

TEST(Uuid7Test, CarriesTheTimeVersionAndVariantAndSortsByTime) {
    const QString a = uuid7(0x0123456789AB);
    static const QRegularExpression shape(QStringLiteral("^01234567-89ab-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(shape.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, uuid7(0x0123456789AB));
    EXPECT_LT(uuid7(1), uuid7(2));
    // Only 48 bits of time fit; a time before the epoch reads as the epoch.
    EXPECT_TRUE(uuid7(0x7F0123456789AB).startsWith(QStringLiteral("01234567-89ab-7")));
    EXPECT_TRUE(uuid7(-5).startsWith(QStringLiteral("00000000-0000-7")));
}

}  // namespace
