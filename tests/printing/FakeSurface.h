#pragma once

// A drawing surface with fixed metrics that records what is drawn on it:
// a character is 100 twips wide (200 beyond ASCII), a line 200 twips high.

#include "DrawingSurface.h"

#include <QList>
#include <QString>
#include <functional>

namespace velmora::test {

class FakeSurface : public DrawingSurface {
public:
    struct Text {
        double x, y;
        QString text;
        int sheet; // document page, counted by NewPage
    };
    struct Rule {
        double x1, y1, x2, y2;
        int sheet;
    };

    explicit FakeSurface(double width = 3168, double height = 2000, bool printer = false)
        : m_width(width), m_height(height), m_printer(printer)
    {
    }

    // Its metrics, for measuring a table as this surface will.
    static double fakeAdvance(const QFont&, char32_t c) { return c < 0x80 ? 100 : 200; }

    double Width() override { return m_width; }
    double Height() override { return m_height; }
    bool hasDocument() const override { return m_printer; }
    void NewPage() override
    {
        ops << QStringLiteral("NewPage");
        ++sheet;
    }
    void EndDoc() override { ops << QStringLiteral("EndDoc"); }
    void KillDoc() override { ops << QStringLiteral("KillDoc"); }

    QStringList textsOn(int page) const
    {
        QStringList result;
        for (const Text& t : texts)
            if (t.sheet == page)
                result << t.text;
        return result;
    }

    QList<Text> texts;
    QList<Rule> rules;
    QStringList ops;
    int sheet = 1;
    std::function<void(const QString&)> onText;

protected:
    double advance(char32_t c) override { return fakeAdvance(QFont(), c); }
    double lineHeight() override { return 200; }
    void drawLine(double x1, double y1, double x2, double y2) override
    {
        rules.append({x1, y1, x2, y2, sheet});
        ops << QStringLiteral("Line");
    }
    void drawText(double x, double y, const QString& text) override
    {
        texts.append({x, y, text, sheet});
        ops << QStringLiteral("Text");
        if (onText)
            onText(text);
    }

private:
    double m_width;
    double m_height;
    bool m_printer;
};

} // namespace velmora::test
