#include "Conversions.h"
#include "TestSupport.h"
#include "Twips.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>
#include <limits>

using namespace velmora;

class TestConversions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(); }

    void readNumber_data();
    void readNumber();
    void roundToInt32_data();
    void roundToInt32();
    void readDate_data();
    void readDate();
    void writeDate_data();
    void writeDate();
    void writtenDatesReadBackInEveryLocale_data();
    void writtenDatesReadBackInEveryLocale();
    void addDayCrossesMonthAndYear();
    void plainText_data();
    void plainText();
    void twips();
};

void TestConversions::readNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("value");
    QTest::newRow("grouped") << "1,000" << true << 1000.0;
    QTest::newRow("blanks and sign") << " -2.5 " << true << -2.5;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("plus") << "+3" << true << 3.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("negative exponent") << "25E-1" << true << 2.5;
    QTest::newRow("full-width digits") << QStringLiteral("１，２３４") << true << 1234.0;
    QTest::newRow("ideographic blanks") << QStringLiteral("\u3000７\u3000") << true << 7.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks") << "   " << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("trailing sign") << "1-" << false << 0.0;
    QTest::newRow("sign alone") << "-" << false << 0.0;
    QTest::newRow("trailing separator") << "1," << false << 0.0;
    QTest::newRow("leading separator") << ",1" << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("inner blank") << "1 000" << false << 0.0;
}

void TestConversions::readNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(double, value);
    QCOMPARE(conv::isNumeric(text), reads);
    const auto n = conv::readNumber(text);
    QCOMPARE(n.has_value(), reads);
    if (reads)
        QCOMPARE(*n, value);
}

void TestConversions::roundToInt32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("value");
    QTest::newRow("2.5 to even") << "2.5" << true << 2;
    QTest::newRow("3.5 to even") << "3.5" << true << 4;
    QTest::newRow("-2.5 to even") << "-2.5" << true << -2;
    QTest::newRow("2.6 up") << "2.6" << true << 3;
    QTest::newRow("grouped") << "1,000" << true << 1000;
    QTest::newRow("largest") << "2147483647" << true << std::numeric_limits<int>::max();
    QTest::newRow("smallest") << "-2147483648" << true << std::numeric_limits<int>::min();
    QTest::newRow("rounds into range") << "2147483647.4" << true << std::numeric_limits<int>::max();
    QTest::newRow("just over") << "2147483648" << false << 0;
    QTest::newRow("rounds out of range") << "2147483647.5" << false << 0;
    QTest::newRow("just under") << "-2147483649" << false << 0;
    QTest::newRow("huge") << "1e300" << false << 0;
    QTest::newRow("infinite") << "1e999" << false << 0;
    QTest::newRow("not a number") << "abc" << false << 0;
}

void TestConversions::roundToInt32()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(int, value);
    const auto n = conv::readInt32(text);
    QCOMPARE(n.has_value(), fits);
    if (fits)
        QCOMPARE(*n, value);
}

void TestConversions::readDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: does not read
    auto dt = [](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
        return conv::makeDateTime(QDate(y, m, d), QTime(h, mi, s));
    };
    QTest::newRow("yyyy/MM/dd") << "2026/12/20" << dt(2026, 12, 20);
    QTest::newRow("yyyy/M/d") << "2026/1/5" << dt(2026, 1, 5);
    QTest::newRow("yyyy-MM-dd") << "2026-03-04" << dt(2026, 3, 4);
    QTest::newRow("with H:mm") << "2026/12/20 9:05" << dt(2026, 12, 20, 9, 5);
    QTest::newRow("with H:mm:ss") << "2026-12-20 23:59:58" << dt(2026, 12, 20, 23, 59, 58);
    QTest::newRow("blanks around") << "  2026/12/20  " << dt(2026, 12, 20);
    QTest::newRow("kanji") << QStringLiteral("2026年2月3日") << dt(2026, 2, 3);
    QTest::newRow("full-width") << QStringLiteral("２０２６／１２／２０") << dt(2026, 12, 20);
    QTest::newRow("time alone") << "13:45"
                                << conv::makeDateTime(conv::kTimeOnlyDate, QTime(13, 45));
    QTest::newRow("leap day") << "2028/02/29" << dt(2028, 2, 29);
    QTest::newRow("impossible day") << "2026/02/30" << QDateTime();
    QTest::newRow("not a leap year") << "2026/02/29" << QDateTime();
    QTest::newRow("month 13") << "2026/13/01" << QDateTime();
    QTest::newRow("bad time") << "2026/12/20 25:00" << QDateTime();
    QTest::newRow("mixed separators") << "2026/12-20" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("text") << "abc" << QDateTime();
    QTest::newRow("number") << "20261220" << QDateTime();
}

void TestConversions::readDate()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto d = conv::readDate(text);
    QCOMPARE(conv::isDate(text), expected.isValid());
    QCOMPARE(d.has_value(), expected.isValid());
    if (d)
        QCOMPARE(*d, expected);
}

void TestConversions::writeDate_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("shortForm");
    QTest::addColumn<QString>("generalForm");
    QTest::newRow("midnight") << conv::makeDateTime(QDate(2026, 1, 5)) << "2026/01/05"
                              << "2026/01/05";
    QTest::newRow("with time") << conv::makeDateTime(QDate(2026, 1, 5), QTime(9, 5, 7))
                               << "2026/01/05"
                               << "2026/01/05 9:05:07";
    QTest::newRow("time alone") << conv::makeDateTime(conv::kTimeOnlyDate, QTime(13, 0))
                                << "1899/12/30"
                                << "13:00:00";
    QTest::newRow("invalid") << QDateTime() << ""
                             << "";
}

void TestConversions::writeDate()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, shortForm);
    QFETCH(QString, generalForm);
    QCOMPARE(conv::shortDate(value), shortForm);
    QCOMPARE(conv::generalDate(value), generalForm);
    // What the general form writes reads back as the same value.
    if (value.isValid())
        QCOMPARE(conv::readDate(conv::generalDate(value)).value(), value);
}

void TestConversions::writtenDatesReadBackInEveryLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shortForm");    // of 2026-05-01
    QTest::addColumn<QString>("twoDigitYear"); // the locale's own short form
    QTest::newRow("ja_JP") << "ja_JP"
                           << "2026/05/01"
                           << "";
    QTest::newRow("en_US") << "en_US"
                           << "5/1/2026"
                           << "5/1/26";
    QTest::newRow("de_DE") << "de_DE"
                           << "01.05.2026"
                           << "01.05.26";
    QTest::newRow("C") << "C"
                       << "1 May 2026"
                       << "";
}

// Whatever the locale, a date written in the short or general form reads
// back as the same date: never a two-digit year that lands a century off.
void TestConversions::writtenDatesReadBackInEveryLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, shortForm);
    QFETCH(QString, twoDigitYear);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { test::prepareEnvironment(); });
    const QDateTime first = conv::makeDateTime(QDate(2026, 5, 1));
    QCOMPARE(conv::shortDate(first), shortForm);
    QCOMPARE(conv::readDate(shortForm), first);
    for (const QDateTime& value :
         {first, conv::makeDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)),
          conv::makeDateTime(QDate(2026, 11, 30), QTime(9, 5)),
          conv::makeDateTime(conv::kTimeOnlyDate, QTime(13, 0))}) {
        QCOMPARE(conv::readDate(conv::generalDate(value)), value);
        QCOMPARE(conv::readDate(conv::shortDate(value)), conv::makeDateTime(value.date()));
    }
    // The Japanese forms read in every locale.
    QCOMPARE(conv::readDate(QStringLiteral("2026/05/01 13:30")),
             conv::makeDateTime(QDate(2026, 5, 1), QTime(13, 30)));
    if (!twoDigitYear.isEmpty())
        QVERIFY(!conv::isDate(twoDigitYear));
}

void TestConversions::addDayCrossesMonthAndYear()
{
    QCOMPARE(conv::addDay(conv::makeDateTime(QDate(2026, 12, 31), QTime(10, 0))),
             conv::makeDateTime(QDate(2027, 1, 1), QTime(10, 0)));
    QCOMPARE(conv::addDay(conv::makeDateTime(QDate(2028, 2, 28))),
             conv::makeDateTime(QDate(2028, 2, 29)));
}

void TestConversions::plainText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("text unchanged") << QVariant(QStringLiteral(" a\nb ")) << " a\nb ";
    QTest::newRow("integer without grouping") << QVariant(qint32(1234567)) << "1234567";
    QTest::newRow("currency") << QVariant(qint64(-98000)) << "-98000";
    QTest::newRow("date") << QVariant(conv::makeDateTime(QDate(2026, 4, 1))) << "2026/04/01";
    QTest::newRow("date and time")
        << QVariant(conv::makeDateTime(QDate(2026, 4, 1), QTime(8, 30))) << "2026/04/01 8:30:00";
}

void TestConversions::plainText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(conv::plainText(value), text);
}

void TestConversions::twips()
{
    QCOMPARE(twips::toPixels(1440, 96), 96);
    QCOMPARE(twips::toPixels(15, 96), 1);
    QCOMPARE(twips::toPixels(9855, 96), 657);
    QCOMPARE(twips::fromPixels(96, 96), 1440);
    QCOMPARE(qRound(twips::fromMillimetres(25.4)), 1440);
    QVERIFY(qAbs(twips::fromMillimetres(20) - 1133.858) < 0.001);
}

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
