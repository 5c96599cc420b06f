// Characters from real names show and print: the designed faces fall back to
// a face that has them (𠮷 is in no IPA face), and neither a surrogate pair
// nor a variation sequence is ever parted when a printed cell wraps.

#include "Design.h"
#include "DrawingSurface.h"
#include "GridReport.h"
#include "TestSupport.h"
#include "TextUnits.h"

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace velmora;

namespace {

const QString kTsuchiYoshi = QString::fromUcs4(U"\U00020BB7");       // 𠮷
const QString kKuzuVariant = QString::fromUcs4(U"\u845B\U000E0100"); // 葛 with its selector
const QString kKaVoiced = QString::fromUcs4(U"\u304B\u3099");        // か and the voiced mark

// Every character is 200 twips wide (a variation selector too, as a face
// without the sequence may measure it), a line 200 twips high.
class FixedSurface : public DrawingSurface {
public:
    QStringList lines;

    double Width() override { return 10000; }
    double Height() override { return 10000; }

protected:
    double advance(char32_t) override { return 200; }
    double lineHeight() override { return 200; }
    void drawLine(double, double, double, double) override {}
    void drawText(double, double, const QString& text) override { lines << text; }
};

} // namespace

class TestCharacters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        design::installFontSubstitutions();
    }

    void oneCharacterEach_data();
    void oneCharacterEach();
    void wrappingKeepsCharactersWhole_data();
    void wrappingKeepsCharactersWhole();
    void designedFacesFallBackToFacesWithTheGlyph_data();
    void designedFacesFallBackToFacesWithTheGlyph();
};

void TestCharacters::oneCharacterEach_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("ends"); // of each character, in UTF-16 units

    QTest::newRow("plain") << QStringLiteral("山田") << QList<int>{1, 2};
    QTest::newRow("surrogate pair") << kTsuchiYoshi + QStringLiteral("野") << QList<int>{2, 3};
    QTest::newRow("variation selector beyond the BMP")
        << kKuzuVariant + QStringLiteral("城") << QList<int>{3, 4};
    QTest::newRow("variation selector in the BMP")
        << QString::fromUcs4(U"\u8FBB\uFE00a") << QList<int>{2, 3};
    QTest::newRow("combining mark") << kKaVoiced + QStringLiteral("a") << QList<int>{2, 3};
    QTest::newRow("joined by a zero-width joiner")
        << QString::fromUcs4(U"\U0001F468\u200D\U0001F469x") << QList<int>{5, 6};
    QTest::newRow("lone surrogate is one unit")
        << QString(QChar(0xD842)) + QStringLiteral("a") << QList<int>{1, 2};
    QTest::newRow("joiner at the end stays with its character")
        << QString::fromUcs4(U"a\u200D") << QList<int>{1, 2};
}

void TestCharacters::oneCharacterEach()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ends);
    QList<int> found;
    for (qsizetype i = 0; i < text.size(); i = characterAt(text, i).end)
        found << int(characterAt(text, i).end);
    QCOMPARE(found, ends);
    // The width is the first code point's; a lone surrogate stands for itself.
    const QChar first = text.front();
    const uint base = first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()
                          ? QChar::surrogateToUcs4(first, text[1])
                          : first.unicode();
    QCOMPARE(uint(characterAt(text, 0).base), base);
}

void TestCharacters::wrappingKeepsCharactersWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    // A cell one character wide: each line holds one character, whole.
    QTest::newRow("name with 𠮷 and a variation sequence")
        << kTsuchiYoshi + kKuzuVariant + QStringLiteral("城")
        << QStringList{kTsuchiYoshi, kKuzuVariant, QStringLiteral("城")};
    QTest::newRow("combining voiced mark")
        << kKaVoiced + kKaVoiced << QStringList{kKaVoiced, kKaVoiced};
}

void TestCharacters::wrappingKeepsCharactersWhole()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    FixedSurface surface;
    report::PrintCell(surface, text, report::kCellInset + 200, 0, true);
    QCOMPARE(surface.lines, lines);
}

void TestCharacters::designedFacesFallBackToFacesWithTheGlyph_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("fallback"); // in the face's own style
    QTest::newRow("gothic") << design::kPGothic << QStringLiteral("Noto Sans CJK JP");
    QTest::newRow("mincho") << design::kPMincho << QStringLiteral("Noto Serif CJK JP");
}

void TestCharacters::designedFacesFallBackToFacesWithTheGlyph()
{
    QFETCH(QString, face);
    QFETCH(QString, fallback);

    // Laid out as the grid, the preview and the PDF lay out their texts.
    const QString text = kTsuchiYoshi + QStringLiteral("野") + kKuzuVariant + QStringLiteral("城");
    QTextLayout layout(text, design::font(face, 9));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();

    int glyphs = 0;
    bool tsuchiYoshiFound = false;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        for (quint32 glyph : run.glyphIndexes())
            QVERIFY2(glyph != 0, qPrintable(font.familyName())); // 0: the empty box
        glyphs += int(run.glyphIndexes().size());
        if (font.supportsCharacter(char32_t(0x20BB7))) {
            tsuchiYoshiFound = true;
            QCOMPARE(font.familyName(), fallback);
        }
    }
    QVERIFY2(tsuchiYoshiFound, "no face in use has 𠮷: is fonts-noto-cjk installed?");
    // The selector is drawn with its base: four glyphs, no box of its own.
    QCOMPARE(glyphs, 4);
}

QTEST_MAIN(TestCharacters)
#include "tst_characters.moc"
