#pragma once
// Object lifetime tools: the sole owner CZotAutoPtr and the list that owns
// its objects (CAutoPtrList), the shared pointer CRefCountingPtr, and the two reference-counting schemes it works with - the
// IUnknown emulation with small integer interface identifiers and the plain
// IZotReference counter - plus the zero-argument delegate and the counted
// event handler built from it.
//
// Every reference count changes only through atomic increment and decrement,
// so counted objects may be referenced and released from several threads.
// The owners and delegates themselves have no locking.
//
// Containers move their elements by copying memory; the pointer types here
// hold plain pointers only and survive that.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zot-list.h"
#include "zot-trace.h"
#include "zot-traits.h"

// ---- IUnknown emulation -------------------------------------------------------

/** Result code of QueryInterface and the interface operations built on it. */
typedef int32_t HRESULT;

constexpr HRESULT S_OK = 0;
/** No such interface. */
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);

/** Interface identifiers are small integers. */
constexpr int IID_IUnknown = 0x100;
/** Passed to the implementation templates that add no identifier of their own. */
constexpr int IID_Null = 0;

/**
 * The reference-counted object interface. Slot order: AddRef, Release,
 * QueryInterface, destructor.
 */
class IUnknown
{
public:
    /** Adds a reference; returns the new count. */
    virtual uint32_t AddRef() = 0;
    /** Drops a reference; returns the new count (0 once the object is gone). */
    virtual uint32_t Release() = 0;
    /**
     * Asks for an interface by identifier.
     * @return S_OK with a new reference stored in *ppv, or E_NOINTERFACE
     *         with *ppv untouched.
     */
    virtual HRESULT QueryInterface(const int& iid, void** ppv) = 0;
    virtual ~IUnknown() = default;
};

/**
 * Implements IUnknown without counting: AddRef and Release answer 1, the
 * object's owner destroys it. QueryInterface answers IID_IUnknown only;
 * classes that offer more interfaces answer them in their own override and
 * fall back to this one. Iid names the interface for such overrides.
 */
template <class T, class I = IUnknown, int Iid = IID_Null>
class CIUnknownNullImpl : public I
{
public:
    static constexpr int IID = Iid;

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        // A missing out pointer cannot receive the reference; answering the
        // failure code keeps the count balanced instead of writing to null.
        if (iid != IID_IUnknown || ppv == nullptr)
            return E_NOINTERFACE;
        this->AddRef();
        *ppv = static_cast<IUnknown*>(static_cast<I*>(this));
        return S_OK;
    }
};

/**
 * IUnknown with an atomic 32-bit count that starts at 0; the last Release
 * deletes the object through its virtual destructor.
 */
template <class T, class I = IUnknown, int Iid = IID_Null>
class CIUnknownSimpleImpl : public CIUnknownNullImpl<T, I, Iid>
{
public:
    uint32_t AddRef() override { return __atomic_add_fetch(&m_nRefCount, 1, __ATOMIC_RELAXED); }

    /** On a count of 0 does nothing and answers 0. */
    uint32_t Release() override
    {
        if (__atomic_load_n(&m_nRefCount, __ATOMIC_ACQUIRE) == 0)
            return 0;
        const uint32_t n = __atomic_sub_fetch(&m_nRefCount, 1, __ATOMIC_ACQ_REL);
        if (n != 0)
            return n;
        // References taken and dropped by the destructor must not reach zero
        // a second time.
        __atomic_store_n(&m_nRefCount, 0x7fffffffu, __ATOMIC_RELAXED);
        delete this;
        return 0;
    }

protected:
    uint32_t m_nRefCount = 0;
};

// ---- IZotReference counting ---------------------------------------------------

/** The counting-only interface. Slot order: AddRef, Release. */
class IZotReference
{
public:
    /** Adds a reference; returns the new count. */
    virtual uint32_t AddRef() = 0;
    /** Drops a reference; returns the new count. */
    virtual uint32_t Release() = 0;

protected:
    // Objects are deleted by their implementation's Release, never through
    // a bare interface pointer.
    ~IZotReference() = default;
};

/**
 * Implements the counting of interface I for class T with an atomic 32-bit
 * count that starts at 0; the Release that brings it to 0 deletes the object.
 */
template <class T, class I>
class CZotReferenceCountingT : public I
{
public:
    uint32_t AddRef() override { return __atomic_add_fetch(&m_nRefCount, 1, __ATOMIC_RELAXED); }
    uint32_t Release() override
    {
        const uint32_t n = __atomic_sub_fetch(&m_nRefCount, 1, __ATOMIC_ACQ_REL);
        if (n == 0)
            delete static_cast<T*>(this);
        return n;
    }
    virtual ~CZotReferenceCountingT() = default;

protected:
    uint32_t m_nRefCount = 0;
};

// ---- shared pointer -----------------------------------------------------------

/**
 * A shared reference to an object whose first two virtual operations are
 * AddRef and Release (either counting scheme). Null when empty.
 */
template <class T>
class CRefCountingPtr
{
public:
    using ZotRelocatable = std::true_type; // one pointer, never into itself

    CRefCountingPtr() noexcept = default;
    CRefCountingPtr(T* p) noexcept : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CRefCountingPtr(const CRefCountingPtr& other) noexcept : CRefCountingPtr(other.m_p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CRefCountingPtr(const CRefCountingPtr<U>& other) noexcept : CRefCountingPtr(static_cast<U*>(other))
    {
    }
    ~CRefCountingPtr()
    {
        if (m_p)
            m_p->Release();
    }

    /** Takes the new reference before dropping the old one, so assigning an
     *  object that only this pointer keeps alive (itself included) is safe. */
    CRefCountingPtr& operator=(T* p) noexcept
    {
        if (p)
            p->AddRef();
        T* old = m_p;
        // Stored before the old object is released, so that a destructor
        // that looks at this pointer never sees a dead object.
        m_p = p;
        if (old)
            old->Release();
        return *this;
    }
    CRefCountingPtr& operator=(const CRefCountingPtr& other) noexcept { return *this = other.m_p; }

    /** Clears the pointer, then drops its reference. */
    void Release() noexcept
    {
        T* old = m_p;
        m_p = nullptr;
        if (old)
            old->Release();
    }
    /** Hands the reference to the caller and clears the pointer. */
    T* Detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    T* operator->() const noexcept
    {
        ZOTASSERT(m_p!=NULL);
        return m_p;
    }
    operator T*() const noexcept { return m_p; }
    bool operator!() const noexcept { return m_p == nullptr; }
    bool operator==(T* p) const noexcept { return m_p == p; }
    bool operator==(const CRefCountingPtr& other) const noexcept { return m_p == other.m_p; }

private:
    T* m_p = nullptr;
};

// ---- delegates ----------------------------------------------------------------

/**
 * A callable object without arguments over a base interface. Slot order
 * after the base's operations: Invoke, destructor.
 */
template <class Base, class R>
class IZotDelegate_Ret0T : public Base
{
public:
    virtual R Invoke() = 0;
    virtual ~IZotDelegate_Ret0T() = default;
};

/**
 * Calls a member function without arguments on a target object. TPtr is the
 * type that holds the target (a plain or a counted pointer).
 */
template <class Base, class T, class R, class TPtr = T*>
class CZotDelegateImpl_Ret0T : public IZotDelegate_Ret0T<Base, R>
{
public:
    typedef R (T::*Handler)();

    void SetHandler(TPtr target, Handler handler)
    {
        m_pTarget = target;
        m_pfnHandler = handler;
    }
    /** Calls the handler on the target; without both it reports the caller
     *  error and returns a value-initialised result. */
    R Invoke() override
    {
        T* target = static_cast<T*>(m_pTarget);
        ZOTASSERT(target != NULL && m_pfnHandler != NULL);
        if (target == nullptr || m_pfnHandler == nullptr)
            return R();
        return (target->*m_pfnHandler)();
    }

protected:
    TPtr m_pTarget{};
    Handler m_pfnHandler = nullptr;
};

/** A counted listener that calls a bool member function of its target. Made
 *  with count 0: the holder's CRefCountingPtr brings it to 1. */
template <class T, class TPtr = T*>
class CZotSimpleEventHandlerT
    : public CZotReferenceCountingT<CZotSimpleEventHandlerT<T, TPtr>,
                                    CZotDelegateImpl_Ret0T<IZotReference, T, bool, TPtr>>
{
public:
    typedef bool (T::*Handler)();

    CZotSimpleEventHandlerT(TPtr target, Handler handler) { this->SetHandler(target, handler); }
    ~CZotSimpleEventHandlerT() override = default;
};

/**
 * Callable objects with one to four arguments over a base interface. Slot
 * order after the base's operations: Invoke, destructor.
 */
template <class Base, class R, class A1>
class IZotDelegate_Ret1T : public Base
{
public:
    virtual R Invoke(A1 a1) = 0;
    virtual ~IZotDelegate_Ret1T() = default;
};
template <class Base, class R, class A1, class A2>
class IZotDelegate_Ret2T : public Base
{
public:
    virtual R Invoke(A1 a1, A2 a2) = 0;
    virtual ~IZotDelegate_Ret2T() = default;
};
template <class Base, class R, class A1, class A2, class A3>
class IZotDelegate_Ret3T : public Base
{
public:
    virtual R Invoke(A1 a1, A2 a2, A3 a3) = 0;
    virtual ~IZotDelegate_Ret3T() = default;
};
template <class Base, class R, class A1, class A2, class A3, class A4>
class IZotDelegate_Ret4T : public Base
{
public:
    virtual R Invoke(A1 a1, A2 a2, A3 a3, A4 a4) = 0;
    virtual ~IZotDelegate_Ret4T() = default;
};

namespace ZotDelegateDetail {
/** The target and member function of a delegate with arguments Args. */
template <class Iface, class T, class R, class TPtr, class... Args>
class CBoundMember : public Iface
{
public:
    typedef R (T::*Handler)(Args...);

    void SetHandler(TPtr target, Handler handler)
    {
        m_pTarget = target;
        m_pfnHandler = handler;
    }
    /** Calls the handler on the target; without both it reports the caller
     *  error and returns a value-initialised result. */
    R Invoke(Args... args) override
    {
        T* target = static_cast<T*>(m_pTarget);
        ZOTASSERT(target != NULL && m_pfnHandler != NULL);
        if (target == nullptr || m_pfnHandler == nullptr)
            return R();
        return (target->*m_pfnHandler)(args...);
    }

protected:
    TPtr m_pTarget{};
    Handler m_pfnHandler = nullptr;
};
} // namespace ZotDelegateDetail

template <class Base, class T, class R, class A1, class TPtr = T*>
class CZotDelegateImpl_Ret1T
    : public ZotDelegateDetail::CBoundMember<IZotDelegate_Ret1T<Base, R, A1>, T, R, TPtr, A1>
{
};
template <class Base, class T, class R, class A1, class A2, class TPtr = T*>
class CZotDelegateImpl_Ret2T
    : public ZotDelegateDetail::CBoundMember<IZotDelegate_Ret2T<Base, R, A1, A2>, T, R, TPtr, A1, A2>
{
};
template <class Base, class T, class R, class A1, class A2, class A3, class TPtr = T*>
class CZotDelegateImpl_Ret3T
    : public ZotDelegateDetail::CBoundMember<IZotDelegate_Ret3T<Base, R, A1, A2, A3>, T, R, TPtr, A1, A2, A3>
{
};
template <class Base, class T, class R, class A1, class A2, class A3, class A4, class TPtr = T*>
class CZotDelegateImpl_Ret4T
    : public ZotDelegateDetail::CBoundMember<IZotDelegate_Ret4T<Base, R, A1, A2, A3, A4>, T, R, TPtr, A1, A2, A3,
                                             A4>
{
};

/** Counted listeners with one, two and three arguments returning bool. */
template <class T, class A1, class TPtr = T*>
class CZot1ArgEventHandlerT
    : public CZotReferenceCountingT<CZot1ArgEventHandlerT<T, A1, TPtr>,
                                    CZotDelegateImpl_Ret1T<IZotReference, T, bool, A1, TPtr>>
{
public:
    typedef bool (T::*Handler)(A1);
    CZot1ArgEventHandlerT(TPtr target, Handler handler) { this->SetHandler(target, handler); }
    ~CZot1ArgEventHandlerT() override = default;
};
template <class T, class A1, class A2, class TPtr = T*>
class CZot2ArgsEventHandlerT
    : public CZotReferenceCountingT<CZot2ArgsEventHandlerT<T, A1, A2, TPtr>,
                                    CZotDelegateImpl_Ret2T<IZotReference, T, bool, A1, A2, TPtr>>
{
public:
    typedef bool (T::*Handler)(A1, A2);
    CZot2ArgsEventHandlerT(TPtr target, Handler handler) { this->SetHandler(target, handler); }
    ~CZot2ArgsEventHandlerT() override = default;
};
template <class T, class A1, class A2, class A3, class TPtr = T*>
class CZot3ArgsEventHandlerT
    : public CZotReferenceCountingT<CZot3ArgsEventHandlerT<T, A1, A2, A3, TPtr>,
                                    CZotDelegateImpl_Ret3T<IZotReference, T, bool, A1, A2, A3, TPtr>>
{
public:
    typedef bool (T::*Handler)(A1, A2, A3);
    CZot3ArgsEventHandlerT(TPtr target, Handler handler) { this->SetHandler(target, handler); }
    ~CZot3ArgsEventHandlerT() override = default;
};

// ---- sole owner ---------------------------------------------------------------

namespace ZOT {

/**
 * The sole owner of one object, null when empty. Copying and assigning
 * transfer the object: the source becomes empty.
 */
template <class T>
class CZotAutoPtr
{
public:
    using ZotRelocatable = std::true_type; // one pointer, never into itself

    CZotAutoPtr() noexcept = default;
    explicit CZotAutoPtr(T* p) noexcept : m_p(p) {}
    /** Transfer: the other owner becomes empty. */
    CZotAutoPtr(CZotAutoPtr& other) noexcept : m_p(other.Detach()) {}
    CZotAutoPtr(CZotAutoPtr&& other) noexcept : m_p(other.Detach()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CZotAutoPtr(CZotAutoPtr<U>& other) noexcept : m_p(other.Detach())
    {
    }
    ~CZotAutoPtr() { Free(); }

    /**
     * Transfer from another owner. When both hold the same object the other
     * is emptied, so the object keeps exactly one owner.
     */
    CZotAutoPtr& operator=(CZotAutoPtr& other) noexcept
    {
        if (&other != this)
            Take(other.Detach());
        return *this;
    }
    CZotAutoPtr& operator=(CZotAutoPtr&& other) noexcept { return *this = other; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CZotAutoPtr& operator=(CZotAutoPtr<U>& other) noexcept
    {
        Take(other.Detach());
        return *this;
    }

    /** Deletes the object (when there is one) and clears the pointer. */
    void Free() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        delete p;
    }
    /** Stores p; the owner must be empty (an owned object would not be freed). */
    void Attach(T* p) noexcept
    {
        ZOTASSERT(m_p==NULL);
        m_p = p;
    }
    /** Hands the object to the caller and clears the pointer. */
    T* Detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    bool operator==(const CZotAutoPtr& other) const noexcept { return m_p == other.m_p; }
    operator T*() const noexcept { return m_p; }
    T* operator->() const noexcept
    {
        ZOTASSERT(m_p!=NULL);
        return m_p;
    }

private:
    void Take(T* p) noexcept
    {
        if (p != m_p)
            Free();
        m_p = p;
    }

    T* m_p = nullptr;
};

/**
 * Element traits of containers that own their objects through CZotAutoPtr
 * elements: storing an element takes the object over from the caller's
 * owner, destroying an element deletes its object.
 */
template <class T>
class CAutoPtrElementTraits : public CElementTraitsBase<CZotAutoPtr<T>>
{
public:
    using INARGTYPE = CZotAutoPtr<T>&;
    using OUTARGTYPE = T*&;
};

/** A list that owns its objects: removing an element, emptying the list or
 *  destroying it deletes the objects. Adding an element takes the object
 *  over from the CZotAutoPtr passed in, which is left empty. */
template <class E>
class CAutoPtrList : public CZotList<CZotAutoPtr<E>, CAutoPtrElementTraits<E>>
{
public:
    explicit CAutoPtrList(uint32_t blockSize = 10) noexcept
        : CZotList<CZotAutoPtr<E>, CAutoPtrElementTraits<E>>(blockSize)
    {
    }
    // Owners cannot be copied out of a constant list.
    CAutoPtrList(const CAutoPtrList&) = delete;
    CAutoPtrList& operator=(const CAutoPtrList&) = delete;
};

} // namespace ZOT
