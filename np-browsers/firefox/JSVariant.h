#pragma once
// The records the Firefox add-on and the connector pass each other through
// the library's C entry points, and the add-on's functions wrapped as
// callbacks.
//
// CJSVariant is a binary interface with a program outside the system: its
// size and every offset are fixed (40 bytes, little-endian, 64-bit
// pointers), and an array of records is laid out every 40 bytes. The record
// has no destructor; what it holds is released only by Free, which every
// setter calls first.
//
// Ownership of strings: a string the add-on passes in belongs to the add-on
// (owned flag 0) and is only read. A string the connector writes (SetStrCopy,
// SetNSString) is allocated here with the owned flag set and released by
// Free, which the add-on reaches by giving the record back to qv.
//
// Callbacks: the add-on's function is callable from the moment a callback
// object is made over it until the add-on frees a callback record carrying
// the same pointer; only the thread that made the callback object may call
// it. Everything here runs on the browser's main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zot-ptr.h"
#include "zot-string.h"

struct CJSVariant;

/** An add-on function: arguments[0] names the method; fills result and answers true when it handled the call. */
extern "C" typedef bool (*JSCallbackFunc)(int argumentCount, CJSVariant* arguments, CJSVariant* result);

struct CJSVariant
{
    enum EnType : uint32_t
    {
        enUNDEF = 0,
        enINT = 1,
        enBOOL = 2,
        enSTR = 3,
        enOBJ = 4,
        enCALLBACK = 5,
    };

    // The layout is the add-on's: no virtual functions, no other members.
    uint32_t m_type;
    int32_t m_int;
    uint8_t m_bool;
    uint8_t m_pad1[7];
    char16_t* m_str;
    void* m_ptr; // an object pointer, or the function of a callback record
    uint8_t m_owned;
    uint8_t m_pad2[7];

    /** An undefined record, every byte zero. */
    CJSVariant() : m_type(enUNDEF), m_int(0), m_bool(0), m_pad1{}, m_str(nullptr), m_ptr(nullptr), m_owned(0), m_pad2{} {}

    uint32_t GetType() const { return m_type; }
    bool IsUndefined() const { return m_type == enUNDEF; }
    /**
     * The value as text: an integer in decimal, a boolean as "true" or
     * "false", a string's text ("" for a null pointer), an object or
     * callback as "[%p]"; nullopt for an undefined record (and, reported,
     * for an unknown type).
     */
    std::optional<CStringW> GetNSString() const;
    /** The same text; empty when there is none. */
    CStringW GetCString() const;
    /**
     * The value as a boolean: an integer or object pointer that is not 0, the
     * boolean, a string whose first unit is not 0. A callback record or an
     * unknown type is reported and answers false.
     */
    bool GetBool() const;
    /** The function of a callback record; any other type is reported and gives null. */
    JSCallbackFunc GetCallback() const;

    /**
     * Releases what the record holds: a callback record's function leaves
     * the registry of live callbacks; an owned string is deleted (a string
     * of the add-on is left alone). Then every field is zero.
     */
    void Free();
    void SetBool(bool b);
    /** An owned copy of the text with its terminating NUL. */
    void SetStrCopy(const CStringW& text);
    /** nullopt leaves the record undefined; any text is stored with SetStrCopy. */
    void SetNSString(const std::optional<CStringW>& text);
};

static_assert(sizeof(CJSVariant) == 40, "the add-on's record is 40 bytes");
static_assert(offsetof(CJSVariant, m_type) == 0);
static_assert(offsetof(CJSVariant, m_int) == 4);
static_assert(offsetof(CJSVariant, m_bool) == 8);
static_assert(offsetof(CJSVariant, m_str) == 16);
static_assert(offsetof(CJSVariant, m_ptr) == 24);
static_assert(offsetof(CJSVariant, m_owned) == 32);
static_assert(sizeof(char16_t*) == 8 && sizeof(void*) == 8, "the add-on's records hold 64-bit pointers");

/** One add-on function, callable only while live and only on the thread that made the object. */
class CJSCallback : public CIUnknownSimpleImpl<CJSCallback>
{
public:
    /** Null for a null function; otherwise a new object with count 0 (the holder takes its reference). */
    static CJSCallback* Create(JSCallbackFunc callback);

    /** Stores the function and the current thread and enters the function into the live registry. */
    explicit CJSCallback(JSCallbackFunc callback);
    ~CJSCallback() override = default;

    /** Whether the function is live and this is the thread that made the object. */
    bool CanCall() const;
    /**
     * Calls the function with the arguments unchanged under a call marker;
     * false without calling when CanCall does not hold.
     */
    bool Call(int argumentCount, CJSVariant* arguments, CJSVariant* result);

    JSCallbackFunc callback() const { return m_callback; }

    // ---- the process-wide state of the callback layer ----

    /** Whether the function is in the registry of live callbacks. */
    static bool IsLive(JSCallbackFunc callback);
    /** Takes the function out of the registry (freeing a callback record does this). */
    static void Revoke(JSCallbackFunc callback);
    /** Calls into the add-on running on the stack. */
    static int32_t BusyDepth();
    /** The call stack of the latest call into the add-on, while it runs. */
    static const std::vector<std::string>& LastCallStack();

    /** Marks one call into the add-on: reports nesting, keeps the stack, and undoes both at its end. */
    class XCallMarker
    {
    public:
        XCallMarker(CJSCallback& callback, CStringW name);
        ~XCallMarker();
        XCallMarker(const XCallMarker&) = delete;
        XCallMarker& operator=(const XCallMarker&) = delete;

    private:
        CRefCountingPtr<CJSCallback> m_callback;
        CStringW m_name;
    };

private:
    JSCallbackFunc m_callback;
    std::thread::id m_thread;
};
