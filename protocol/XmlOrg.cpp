// Changes of the organisation chart: one department or user added, changed or
// removed, read into records for the ALARM section's receiver.
#include "core/UserInfo.h"
#include "protocol/XmlWork.h"

#include "core/StringUtil.h"
#include "protocol/AlarmRecords.h"
#include "protocol/Arrivals.h"

void CXmlWork::ParseCompanyGroup()
{
    const CCompanyGroup change{GetAttribute("MODE"), GetAttribute("KEY"), GetAttribute("PKEY"), GetAttribute("NAME"),
                               GetAttribute("HEADER")};
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnCompanyGroup(change);
}

void CXmlWork::ParseCompanyUser()
{
    CCompanyUser change;
    change.mode = GetAttribute("MODE");
    USERINFO &info = change.user;
    info.m_strKey = GetAttribute("KEY");
    info.m_strName = GetAttribute("NAME");
    if (change.mode == u"ADD") {
        info.m_strLongName = GetAttribute("LONGNAME");
        info.m_strShortName = GetAttribute("SHORTNAME");
        info.m_strNickname = GetAttribute("NICKNAME");
        info.m_strParentKey = GetAttribute("PKEY");
        info.m_strKanaName = GetAttribute("GANANAME");
        change.loginType = GetAttribute("LOGINTYPE");
        info.m_nStatus = StrToInt(GetAttribute("STATUS"));
        info.m_strEmail = GetAttribute("EMAIL");
        info.m_strLongPosition = GetAttribute("LONGPOSITION");
        info.m_strPosition = GetAttribute("POSITION");
        info.m_strMobilePhone = GetAttribute("MOBILEPHONE");
        info.m_strPhone = GetAttribute("PHONE");
        info.m_strLocalPhone = GetAttribute("LOCALPHONE");
        info.m_nSex = StrToInt(GetAttribute("SEX"));
        info.m_strDutyName = GetAttribute("DUTY_NAME");
        info.m_strBaseGroup = GetAttribute("BASEGROUP");
        info.m_strPhotoTime = GetAttribute("PHOTOTIME");
        info.m_nKind = kKindUser;
    } else if (change.mode == u"MOD") {
        info.m_strEmail = GetAttribute("EMAIL");
        info.m_strLocalPhone = GetAttribute("LOCALPHONE");
        info.m_strPosition = GetAttribute("POSITION");
        info.m_nSex = StrToInt(GetAttribute("SEX"));
        info.m_strBaseGroup = GetAttribute("BASEGROUP");
        info.m_strLongName = GetAttribute("LONGNAME");
        info.m_strShortName = GetAttribute("SHORTNAME");
        info.m_strMobilePhone = GetAttribute("MOBILE");
    }
    if (IAlarmArrivals *arrivals = Arrivals().pAlarm)
        arrivals->OnCompanyUser(change);
}
