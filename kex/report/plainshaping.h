#pragma once

#include <QString>

#include <bitset>

// Shaping a text costs more than the rest of placing it. Where the shaper only looks up glyphs
// and kern pairs, a font's own glyphs and kerning place a text the same way. This remembers
// which Latin-1 characters and neighbouring pairs came out of the shaper the same, so that a
// text made only of those can skip it; one text that came out otherwise (ligatures, contextual
// forms) sends every later text of the font through the shaper.
class PlainShaping
{
public:
    PlainShaping() = default;
    // holds: false where the font's own glyphs cannot be had.
    explicit PlainShaping(bool holds) : m_holds(holds) {}

    // Until a text came out otherwise.
    bool holds() const { return m_holds; }
    void fail() { m_holds = false; }

    // Every character and neighbouring pair of the text came out the same before.
    bool covers(const QString &text) const
    {
        if (!m_holds)
            return false;
        char16_t previous = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c > 0xFF || !m_characters.test(c) || (i > 0 && !m_pairs.test(previous * 256 + c)))
                return false;
            previous = c;
        }
        return true;
    }

    static bool isLatin1(const QString &text)
    {
        for (QChar c : text) {
            if (c.unicode() > 0xFF)
                return false;
        }
        return true;
    }

    // The text (Latin-1) came out of the shaper as the font's own glyphs and kerning place it.
    void learn(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_characters.set(text.at(i).unicode());
            if (i > 0)
                m_pairs.set(text.at(i - 1).unicode() * 256 + text.at(i).unicode());
        }
    }

private:
    bool m_holds = true;
    std::bitset<256> m_characters;
    std::bitset<256 * 256> m_pairs;
};
