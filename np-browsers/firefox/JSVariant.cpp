#include "JSVariant.h"

#include <cstdio>
#include <cstring>

#include "FFPluginLog.h"
#include "QvComInterfaces.h"
#include "zot-map.h"

namespace {

/** The live callbacks by function address (a set: the value is not read). */
ZOT::CZotMap<uintptr_t, bool>& LiveCallbacks()
{
    static auto* live = new ZOT::CZotMap<uintptr_t, bool>;
    return *live;
}

int32_t g_nBusy = 0;
std::vector<std::string>& CallStack()
{
    static auto* stack = new std::vector<std::string>;
    return *stack;
}

CStringW PointerText(const void* p)
{
    char text[40];
    std::snprintf(text, sizeof text, "[%p]", p);
    return CStringW(text);
}

} // namespace

// ---- the record -----------------------------------------------------------------------------

std::optional<CStringW> CJSVariant::GetNSString() const
{
    switch (m_type) {
    case enUNDEF:
        return std::nullopt;
    case enINT:
        return CStringW(std::to_string(m_int).c_str());
    case enBOOL:
        return CStringW(m_bool != 0 ? u"true" : u"false");
    case enSTR:
        return m_str != nullptr ? CStringW(m_str) : CStringW();
    case enOBJ:
    case enCALLBACK:
        return PointerText(m_ptr);
    default:
        QV_ASSERT_REPORT(u"FALSE");
        return std::nullopt;
    }
}

CStringW CJSVariant::GetCString() const
{
    return GetNSString().value_or(CStringW());
}

bool CJSVariant::GetBool() const
{
    switch (m_type) {
    case enUNDEF:
        return false;
    case enINT:
        return m_int != 0;
    case enBOOL:
        return m_bool != 0;
    case enSTR:
        return m_str != nullptr && m_str[0] != 0;
    case enOBJ:
        return m_ptr != nullptr;
    default:
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
}

JSCallbackFunc CJSVariant::GetCallback() const
{
    if (m_type != enCALLBACK) {
        QV_ASSERT_REPORT(u"FALSE");
        return nullptr;
    }
    return reinterpret_cast<JSCallbackFunc>(m_ptr);
}

void CJSVariant::Free()
{
    if (m_type == enCALLBACK && m_ptr != nullptr)
        CJSCallback::Revoke(reinterpret_cast<JSCallbackFunc>(m_ptr));
    else if (m_type == enSTR && m_str != nullptr && m_owned != 0)
        delete[] m_str;
    *this = CJSVariant();
}

void CJSVariant::SetBool(bool b)
{
    Free();
    m_type = enBOOL;
    m_bool = b ? 1 : 0;
}

void CJSVariant::SetStrCopy(const CStringW& text)
{
    Free();
    const size_t length = size_t(text.GetLength());
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, text.GetString(), length * sizeof(char16_t));
    copy[length] = 0;
    m_type = enSTR;
    m_str = copy;
    m_owned = 1;
}

void CJSVariant::SetNSString(const std::optional<CStringW>& text)
{
    Free();
    if (text)
        SetStrCopy(*text);
}

// ---- the callback ---------------------------------------------------------------------------

CJSCallback* CJSCallback::Create(JSCallbackFunc callback)
{
    return callback != nullptr ? new CJSCallback(callback) : nullptr;
}

CJSCallback::CJSCallback(JSCallbackFunc callback) : m_callback(callback), m_thread(std::this_thread::get_id())
{
    if (callback == nullptr) {
        QV_ASSERT_REPORT(u"pCallback");
        return;
    }
    LiveCallbacks().SetAt(reinterpret_cast<uintptr_t>(callback), true);
}

bool CJSCallback::CanCall() const
{
    if (m_callback == nullptr) {
        QV_ASSERT_REPORT(u"m_callback");
        return false;
    }
    return IsLive(m_callback) && std::this_thread::get_id() == m_thread;
}

bool CJSCallback::Call(int argumentCount, CJSVariant* arguments, CJSVariant* result)
{
    CStringW name(u"()");
    if (argumentCount != 0 && arguments != nullptr && arguments[0].GetType() == CJSVariant::enSTR)
        name = arguments[0].GetCString();
    XCallMarker marker(*this, name);
    if (!CanCall())
        return false;
    return m_callback(argumentCount, arguments, result);
}

bool CJSCallback::IsLive(JSCallbackFunc callback)
{
    return LiveCallbacks().Lookup(reinterpret_cast<uintptr_t>(callback)) != nullptr;
}

void CJSCallback::Revoke(JSCallbackFunc callback)
{
    LiveCallbacks().RemoveKey(reinterpret_cast<uintptr_t>(callback));
}

int32_t CJSCallback::BusyDepth()
{
    return g_nBusy;
}

const std::vector<std::string>& CJSCallback::LastCallStack()
{
    return CallStack();
}

CJSCallback::XCallMarker::XCallMarker(CJSCallback& callback, CStringW name)
    : m_callback(&callback), m_name(std::move(name))
{
    // A call into the add-on from inside another is allowed (the add-on
    // called qv, which calls the add-on again), but worth knowing about.
    if (g_nBusy != 0) {
        QV_ASSERT_REPORT(u"CJSCallback::s_nBusy==0");
        ++g_nBusy;
    } else {
        g_nBusy = 1;
    }
    CallStack() = stackTrace().value_or(std::vector<std::string>());
}

CJSCallback::XCallMarker::~XCallMarker()
{
    CallStack().clear();
    --g_nBusy;
}
