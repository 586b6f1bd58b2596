#pragma once
// A text-id translator for the tests of text elements: it knows id 4321,
// whose text is the language's word the test sets.

#include "zot-ui-element.h"

namespace kvtest {

/** Installs the translator for its life and puts the one it found back after. */
class ScopedTranslator
{
public:
    explicit ScopedTranslator(const char16_t* word) : m_saved(CZotUIElementBase::GetTextIDTranslator())
    {
        SetLanguage(word);
        CZotUIElementBase::m_pfTextIdTranslator = &Translate;
    }
    ~ScopedTranslator() { CZotUIElementBase::m_pfTextIdTranslator = m_saved; }
    ScopedTranslator(const ScopedTranslator&) = delete;
    ScopedTranslator& operator=(const ScopedTranslator&) = delete;

    /** The text of id 4321 from now on. */
    static void SetLanguage(const char16_t* word) { Word() = word; }
    /** Knows id 4321 only. */
    static bool Translate(unsigned id, CStringW& text)
    {
        if (id != 4321)
            return false;
        text = Word();
        return true;
    }

private:
    static const char16_t*& Word()
    {
        static const char16_t* word = u"";
        return word;
    }
    PFZotUITextIdTranslator m_saved;
};

} // namespace kvtest
