#include "zot-ui-values.h"

#include "zot-base.h"

const CZotUIVariant CZotUIVariant::varUndefined;
const CZotUIVariant CZotUIVariant::varInherit(CZotUIVariant::typeInherited);

CZotUIVariant& CZotUIVariant::operator=(const CZotUIVariant& other)
{
    if (this == &other)
        return *this;
    m_eType = other.m_eType;
    // A value of another type must not leave its text behind: GetString of
    // an integer that replaced a string gives the integer's digits.
    if (m_eType == typeString)
        m_sText = other.m_sText;
    else
        m_sText.Empty();
    if (m_eType == typeInt || m_eType == typeBool)
        m_nValue = other.m_nValue;
    return *this;
}

bool CZotUIVariant::GetBool() const
{
    switch (m_eType) {
    case typeInt:
        return m_nValue != 0;
    case typeBool:
        return (m_nValue & 1) != 0;
    case typeString:
        return !m_sText.IsEmpty();
    default:
        return false;
    }
}

int CZotUIVariant::GetInt() const
{
    switch (m_eType) {
    case typeInt:
        return m_nValue;
    case typeBool:
        return m_nValue & 1;
    case typeString:
        return zot_wcstoi(m_sText.GetString(), nullptr, 10);
    default:
        return 0;
    }
}

CStringW CZotUIVariant::GetString() const
{
    CStringW text;
    switch (m_eType) {
    case typeInt:
        text.Format(u"%d", m_nValue);
        break;
    case typeBool:
        text = (m_nValue & 1) ? u"true" : u"false";
        break;
    case typeString:
        text = m_sText;
        break;
    default:
        break;
    }
    return text;
}

bool CZotUIVariant::IsIdentical(const CZotUIVariant& other) const
{
    if (m_eType != other.m_eType)
        return false;
    switch (m_eType) {
    case typeInt:
        return m_nValue == other.m_nValue;
    case typeBool:
        return (m_nValue & 1) == (other.m_nValue & 1);
    case typeString:
        return m_sText.Compare(other.m_sText) == 0;
    default:
        return true;
    }
}

int CZotUIVariant::Compare(const CZotUIVariant& other) const
{
    if (m_eType == typeString || other.m_eType == typeString) {
        const int c = GetString().Compare(other.GetString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (m_eType == typeInt || other.m_eType == typeInt) {
        // Widened: the difference of two 32-bit values may not fit in one.
        const long long d = (long long)GetInt() - other.GetInt();
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    if (m_eType == typeBool || other.m_eType == typeBool)
        return int(GetBool()) - int(other.GetBool());
    return 0;
}

CStringW CZotUIVariant::ToString() const
{
    CStringW text;
    switch (m_eType) {
    case typeUndefined:
        text = u"undefined";
        break;
    case typeInherited:
        text = u"inherited";
        break;
    case typeInt:
        text.Format(u"int:%d", m_nValue);
        break;
    case typeBool:
        text.Format(u"bool:%s", (m_nValue & 1) ? u"true" : u"false");
        break;
    case typeString:
        text.Format(u"string:%s", m_sText.GetString());
        break;
    }
    return text;
}
