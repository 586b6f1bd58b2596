#pragma once
// The small values the toolkit rests on: the variant that carries every
// style property and element value, the undo tag, and the sole owner CPtr.
// Reference counting and delegates are the library's (zot-ptr.h).
//
// Nothing here is locked: values belong to the element that holds them and
// elements live on the main thread.

#include <cstdint>
#include <utility>

#include "zot-ptr.h"
#include "zot-string.h"

/**
 * A tagged value: undefined, the inherited marker, a 32-bit integer (also
 * unsigned numbers such as colours), a boolean or a wide string.
 */
class CZotUIVariant
{
public:
    enum EnType : int
    {
        typeUndefined = 0,
        typeInherited = 1,
        typeInt = 2,
        typeBool = 3,
        typeString = 4,
    };

    /** The shared undefined value and inherited marker. */
    static const CZotUIVariant varUndefined;
    static const CZotUIVariant varInherit;

    CZotUIVariant() = default;
    explicit CZotUIVariant(EnType type) : m_eType(type) {}
    CZotUIVariant(const char16_t* text) : m_eType(typeString), m_sText(text) {}
    CZotUIVariant(const CStringW& text) : m_eType(typeString), m_sText(text) {}
    CZotUIVariant(int value) : m_eType(typeInt), m_nValue(value) {}
    CZotUIVariant(unsigned int value) : m_eType(typeInt), m_nValue(int(value)) {}
    CZotUIVariant(bool value) : m_eType(typeBool), m_nValue(value ? 1 : 0) {}
    CZotUIVariant(const CZotUIVariant& other) = default;
    /** Copies the type and only the part of the value that type uses. */
    CZotUIVariant& operator=(const CZotUIVariant& other);

    EnType GetType() const { return m_eType; }
    /** Integer, boolean or string (not undefined, not the inherited marker). */
    bool IsDefined() const { return m_eType >= typeInt && m_eType <= typeString; }
    bool IsUndefined() const { return m_eType == typeUndefined; }
    bool IsInherited() const { return m_eType == typeInherited; }

    /** Integer: not zero; boolean: itself; string: not empty; else false. */
    bool GetBool() const;
    operator bool() const { return GetBool(); }
    /** Integer: itself; boolean: 0 or 1; string: read as a decimal; else 0. */
    int GetInt() const;
    operator int() const { return GetInt(); }
    /** Integer in decimal, "true"/"false", the text, else empty. */
    CStringW GetString() const;

    /** Same type and, for values, the same value (strings exactly). */
    bool IsIdentical(const CZotUIVariant& other) const;
    /**
     * Compares by the wider of the two types: as strings when either is a
     * string, as integers when either is an integer, as booleans when either
     * is a boolean; undefined and inherited values compare equal.
     * @return negative, 0 or positive
     */
    int Compare(const CZotUIVariant& other) const;
    bool IsEqual(const CZotUIVariant& other) const { return Compare(other) == 0; }
    bool operator!=(const CZotUIVariant& other) const { return !IsEqual(other); }

    /** A debugging text: "undefined", "inherited", "int:5", "bool:true", "string:x". */
    CStringW ToString() const;

private:
    EnType m_eType = typeUndefined;
    int m_nValue = 0;
    CStringW m_sText;
};

class IZotUIElement;

/** The tag under which an element's undoable changes are grouped. */
class CZotUIUndoTag
{
public:
    enum EnType : int
    {
        typeNone = 0,
        typeName = 2,
    };

    // Defined with the element, whose interface the tag refers to.
    CZotUIUndoTag();
    explicit CZotUIUndoTag(const CStringW& name);
    explicit CZotUIUndoTag(EnType type);
    CZotUIUndoTag(const CZotUIUndoTag& other);
    CZotUIUndoTag& operator=(const CZotUIUndoTag& other);
    ~CZotUIUndoTag();

    EnType m_eType = typeNone;
    CStringW m_sName;
    int m_nNumber = 0;
    CRefCountingPtr<IZotUIElement> m_pElement;
};

/** The sole owner of one heap object; giving it another deletes the first. */
template <class T>
class CPtr
{
public:
    CPtr() = default;
    explicit CPtr(T* p) : m_p(p) {}
    CPtr(CPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    CPtr(const CPtr&) = delete;
    CPtr& operator=(const CPtr&) = delete;
    ~CPtr() { delete m_p; }

    CPtr& operator=(T* p)
    {
        if (p != m_p) {
            delete m_p;
            m_p = p;
        }
        return *this;
    }
    CPtr& operator=(CPtr&& other) noexcept
    {
        if (this != &other)
            *this = std::exchange(other.m_p, nullptr);
        return *this;
    }

    T* operator->() const
    {
        ZOTASSERT(m_p!=NULL);
        return m_p;
    }
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
};
