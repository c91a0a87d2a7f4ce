// Changes of the organisation chart: one department or user added, changed or
// removed, read into records for the ALARM section's receiver.
#include "core/UserInfo.h"
#include "protocol/XmlWork.h"

#include "core/StringUtil.h"
#include "protocol/AlarmRecords.h"
#include "protocol/Arrivals.h"
#include "protocol/ReceivedBounds.h"

using namespace kcbounds;

void CXmlWork::ParseCompanyGroup()
{
    const CCompanyGroup change{GetBoundedAttribute("MODE", kMaxWordUnits), GetBoundedAttribute("KEY", kMaxKeyUnits),
                               GetBoundedAttribute("PKEY", kMaxKeyUnits), GetBoundedAttribute("NAME", kMaxNameUnits),
                               GetBoundedAttribute("HEADER", kMaxNameUnits)};
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnCompanyGroup(change);
}

void CXmlWork::ParseCompanyUser()
{
    CCompanyUser change;
    change.mode = GetBoundedAttribute("MODE", kMaxWordUnits);
    USERINFO &info = change.user;
    info.m_strKey = GetBoundedAttribute("KEY", kMaxKeyUnits);
    info.m_strName = GetBoundedAttribute("NAME", kMaxNameUnits);
    if (change.mode == u"ADD") {
        info.m_strLongName = GetBoundedAttribute("LONGNAME", kMaxNameUnits);
        info.m_strShortName = GetBoundedAttribute("SHORTNAME", kMaxNameUnits);
        info.m_strNickname = GetBoundedAttribute("NICKNAME", kMaxNameUnits);
        info.m_strParentKey = GetBoundedAttribute("PKEY", kMaxKeyUnits);
        info.m_strKanaName = GetBoundedAttribute("GANANAME", kMaxNameUnits);
        change.loginType = GetBoundedAttribute("LOGINTYPE", kMaxWordUnits);
        info.m_nStatus = StrToInt(GetBoundedAttributeView("STATUS", kMaxNumberUnits));
        info.m_strEmail = GetBoundedAttribute("EMAIL", kMaxShortTextUnits);
        info.m_strLongPosition = GetBoundedAttribute("LONGPOSITION", kMaxNameUnits);
        info.m_strPosition = GetBoundedAttribute("POSITION", kMaxNameUnits);
        info.m_strMobilePhone = GetBoundedAttribute("MOBILEPHONE", kMaxShortTextUnits);
        info.m_strPhone = GetBoundedAttribute("PHONE", kMaxShortTextUnits);
        info.m_strLocalPhone = GetBoundedAttribute("LOCALPHONE", kMaxShortTextUnits);
        info.m_nSex = StrToInt(GetBoundedAttributeView("SEX", kMaxNumberUnits));
        info.m_strDutyName = GetBoundedAttribute("DUTY_NAME", kMaxNameUnits);
        info.m_strBaseGroup = GetBoundedAttribute("BASEGROUP", kMaxNameUnits);
        info.m_strPhotoTime = GetBoundedAttribute("PHOTOTIME", kMaxTimeUnits);
        info.m_nKind = kKindUser;
    } else if (change.mode == u"MOD") {
        info.m_strEmail = GetBoundedAttribute("EMAIL", kMaxShortTextUnits);
        info.m_strLocalPhone = GetBoundedAttribute("LOCALPHONE", kMaxShortTextUnits);
        info.m_strPosition = GetBoundedAttribute("POSITION", kMaxNameUnits);
        info.m_nSex = StrToInt(GetBoundedAttributeView("SEX", kMaxNumberUnits));
        info.m_strBaseGroup = GetBoundedAttribute("BASEGROUP", kMaxNameUnits);
        info.m_strLongName = GetBoundedAttribute("LONGNAME", kMaxNameUnits);
        info.m_strShortName = GetBoundedAttribute("SHORTNAME", kMaxNameUnits);
        info.m_strMobilePhone = GetBoundedAttribute("MOBILE", kMaxShortTextUnits);
    }
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnCompanyUser(change);
}
