// The settings document: which element holds which field, in the order the
// document is written, and how each element is read back.
#include "core/MainSetting.h"

#include "core/Markup.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"

#include <algorithm>
#include <array>
#include <span>

using COM_TXT::CMarkup;

namespace {

// Tab counts of the main panel without and with the groupware view.
constexpr int kTabCountPlain = 3;
constexpr int kTabCountGroupware = 4;
// Separator that ends the received-files folder.
constexpr QChar kFolderSeparator = u'/';

// The chat font attributes, in the order written; COLOR last.
constexpr std::array<const char *, 6> kChatFontAttributes = {"SIZE",      "ITALIC",    "BOLD",
                                                             "STRIKEOUT", "UNDERLINE", "COLOR"};
// The quick-text attributes, in the order of the record's array.
constexpr std::array<const char *, CMainSetting::AUTOTEXT_COUNT> kAutoTextAttributes = {"S1", "S2", "S3", "S4", "S5",
                                                                                        "S6", "S7", "S8", "S9", "S0"};

// The kind decides both directions, so a new one needs a case in Write and in Read. Write's
// default branch puts out pText, which means a kind without pText must have its own case there.
enum class Kind {
    Switch,     // "%d"; read: 1 when the number is not 0
    Logoff,     // "%d"; read: always 0
    Number,     // "%d"; read as a decimal number
    PopupStart, // a number; an empty text reads as 1
    Text,       // as it stands
    Secret,     // as it stands; written empty when secrets stay out
    Folder,     // read: a final separator added
    Groupware,  // read: exactly "1" makes four tabs
    TabMenu,    // one element per entry, only when the list holds the tab count
    SaveId,     // text and attribute MSAVEID (a number); pNumber and pText
    Sized,      // text and attribute SIZE
    ChatFont,   // face and the six font attributes
    AutoText,   // no text; attributes S1 .. S9, S0
};

} // namespace

// One element of the document and the field behind it. A friend of the
// record, so that the table can name its fields.
struct CSettingsRules
{
    // Which pointers must be set follows from the kind: SaveId needs pNumber and pText, Sized
    // needs pText and pSize. Write and Read use them without a null check. TabMenu and AutoText
    // set none, because their code reaches the lists of the record directly.
    struct Rule
    {
        // Tag written to the document and compared when reading. Some spellings differ from the
        // field, such as MESSAGEROCKCHECK for m_bMessengerLockCheck; with a changed spelling,
        // documents already saved would lose that value on reading.
        const char *name;
        Kind kind;
        BYTE CMainSetting::*pSwitch = nullptr;
        int CMainSetting::*pNumber = nullptr;
        QString CMainSetting::*pText = nullptr;
        QString CMainSetting::*pSize = nullptr;
    };

    static std::span<const Rule> Table();
    static const Rule *Find(QStringView name);
    static void Write(const CMainSetting &s, const Rule &rule, CMarkup &xml, bool withSecrets);
    static void Read(CMainSetting &s, const Rule &rule, const CMarkup &xml);
    static void WriteAttributes(const CMainSetting &s, const Rule &rule, CMarkup &xml);
};

namespace {

using S = CMainSetting;
using R = CSettingsRules::Rule;

// These helpers fill Rule by position, so they depend on the order of its members.
constexpr R Sw(const char *name, BYTE S::*p)
{
    return R{name, Kind::Switch, p};
}
constexpr R Num(const char *name, int S::*p)
{
    return R{name, Kind::Number, nullptr, p};
}
// Also serves the kinds whose main value is one text, such as Folder, Secret, Groupware and
// ChatFont.
constexpr R Txt(const char *name, QString S::*p, Kind kind = Kind::Text)
{
    return R{name, kind, nullptr, nullptr, p};
}
constexpr R Sized(const char *name, QString S::*p, QString S::*size)
{
    return R{name, Kind::Sized, nullptr, nullptr, p, size};
}

} // namespace

// Row order sets the order of the written document only. Parse looks each element up by name, so
// it accepts them in another order.
std::span<const CSettingsRules::Rule> CSettingsRules::Table()
{
    // Static, so the returned span stays valid after the call.
    static const Rule table[] = {
        Sw("WINDOWSTART", &S::m_bWindowStart),
        Sw("TOPWINDOWS", &S::m_bTopWindows),
        Sw("NICKVIEW", &S::m_bNickView),
        Sw("DOCSAVE", &S::m_bDocSave),
        Sw("CHATDOCSAVE", &S::m_bChatDocSave),
        Txt("SENDFILEPATH", &S::m_strSendFilePath, Kind::Folder),
        Sw("FILEUSER", &S::m_bFileUser),
        Num("LANGUAGE", &S::m_nLanguage),
        R{"POPUPSTART", Kind::PopupStart, nullptr, &S::m_nPopupStart},
        Sw("MUTIMESSENGER", &S::m_bMultiMessenger),
        Txt("NICKNAME", &S::m_strNickname),
        Sw("SEATCHECK", &S::m_bSeatCheck),
        Num("SEATCHECKMIN", &S::m_nSeatCheckMin),
        Sw("FULLSCREENCHECK", &S::m_bFullScreenCheck),
        Sw("MESSAGEROCKCHECK", &S::m_bMessengerLockCheck),
        R{"MESSAGERLOGOFF", Kind::Logoff, &S::m_bMessengerLogoff},
        Num("MESSAGEROCKCHECKMIN", &S::m_nMessengerLockMin),
        Sw("TALKPOPUP", &S::m_bTalkPopup),
        Sw("TALKUSERCOPY", &S::m_bTalkUserCopy),
        Sw("TALKLIVEPOPUP", &S::m_bTalkLivePopup),
        Sw("FIRSTTALKLISTSORT", &S::m_bFirstTalkListSort),
        R{"TABMENU", Kind::TabMenu},
        Sw("LOGINONALARM", &S::m_bLoginOnAlarm),
        Sw("LOGOFFALARM", &S::m_bLogoffAlarm),
        Sw("DOCALARM", &S::m_bDocAlarm),
        Sw("MAILALARM", &S::m_bMailAlarm),
        Sw("REALARM", &S::m_bReAlarm),
        Sw("CONTINUECHATARARM", &S::m_bContinueChatAlarm),
        Sw("SOUND", &S::m_bSound),
        Txt("ARARMSOUND1", &S::m_strAlarmSound1),
        Txt("ARARMSOUND2", &S::m_strAlarmSound2),
        Txt("DOMAIN", &S::m_strDomain),
        Sw("AUTOLOGIN", &S::m_bAutoLogin),
        Txt("ID", &S::m_strId),
        Txt("PASS", &S::m_strPass, Kind::Secret),
        R{"SAVEID", Kind::SaveId, nullptr, &S::m_nMSaveId, &S::m_strSaveId},
        Sw("PROXY", &S::m_bProxy),
        Txt("PROXYKIND", &S::m_strProxyKind),
        Txt("PROXYSERVER", &S::m_strProxyServer),
        Txt("PROXYSERVERPORT", &S::m_strProxyServerPort),
        Txt("PROXYUSER", &S::m_strProxyUser),
        Txt("PROXYUSERPASS", &S::m_strProxyUserPass, Kind::Secret),
        Txt("AUTOFUNCH", &S::m_strAutoPunch),
        Txt("GROUPWAREVIEW", &S::m_strGroupwareView, Kind::Groupware),
        Txt("VIDEONAME", &S::m_strVideoName),
        Txt("AUDIOINPUT", &S::m_strAudioInput),
        Txt("AUDIOOUTPUT", &S::m_strAudioOutput),
        Num("TREEITEMVIEW", &S::m_nTreeItemView),
        Num("TREEITEMSORT", &S::m_nTreeItemSort),
        Num("ONLINEVIEW", &S::m_nOnlineView),
        Num("CHATIMAGE", &S::m_nChatImage),
        Num("CHATTRAN", &S::m_nChatTran),
        Sized("MAINRECT", &S::m_strMainRect, &S::m_strMainRectSize),
        Sized("CHATRECT", &S::m_strChatRect, &S::m_strChatRectSize),
        Sized("CHATRECTINPUT", &S::m_strChatRectInput, &S::m_strChatRectInputSize),
        Sized("CHATCF", &S::m_strChatCf, &S::m_strChatCfSize),
        Txt("CHATFONT", &S::m_strChatFont, Kind::ChatFont),
        R{"AUTOTEXT", Kind::AutoText},
    };
    return table;
}

// The comparison is exact, case included. Null means the document holds an element that no row
// describes.
const CSettingsRules::Rule *CSettingsRules::Find(QStringView name)
{
    for (const Rule &rule : Table()) {
        if (name == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

namespace {

// The chat font attributes as fields, in the order of kChatFontAttributes.
std::array<QString CMainSetting::*, 6> ChatFontFields()
{
    // Index i here and in kChatFontAttributes must mean the same attribute: 2 is BOLD and
    // m_strChatFontBold. A change of order in one list alone would swap values between fields.
    return {&S::m_strChatFontSize,      &S::m_strChatFontItalic,    &S::m_strChatFontBold,
            &S::m_strChatFontStrikeout, &S::m_strChatFontUnderline, &S::m_strChatFontColor};
}

} // namespace

// Runs right after Write has added the element, so that the attributes belong to it. Kinds without
// attributes pass through unchanged.
void CSettingsRules::WriteAttributes(const CMainSetting &s, const Rule &rule, CMarkup &xml)
{
    switch (rule.kind) {
    case Kind::SaveId:
        xml.SetAttribute("MSAVEID", QString::number(s.*rule.pNumber));
        break;
    case Kind::Sized:
        xml.SetAttribute("SIZE", s.*rule.pSize);
        break;
    case Kind::ChatFont:
        for (std::size_t i = 0; i < kChatFontAttributes.size(); ++i)
            xml.SetAttribute(kChatFontAttributes[i], s.*ChatFontFields()[i]);
        break;
    case Kind::AutoText:
        // The digit is not the index: index 0 goes to S1, index 8 to S9 and index 9 to S0.
        for (int i = 0; i < CMainSetting::AUTOTEXT_COUNT; ++i)
            xml.SetAttribute(kAutoTextAttributes[i], s.m_strAutoText[i]);
        break;
    default:
        break;
    }
}

// Cases that return are complete with their text; those that break go on to WriteAttributes.
// Switches and numbers are taken through OwnValue, so a value set by the server is not saved as
// the user's choice.
void CSettingsRules::Write(const CMainSetting &s, const Rule &rule, CMarkup &xml, bool withSecrets)
{
    const QLatin1String name(rule.name);
    switch (rule.kind) {
    case Kind::Switch:
    case Kind::Logoff:
        xml.AddElement(name, QString::number(s.OwnValue(rule.pSwitch)));
        return;
    case Kind::Number:
    case Kind::PopupStart:
        xml.AddElement(name, QString::number(s.OwnValue(rule.pNumber)));
        return;
    case Kind::TabMenu:
        // A list that does not match is left out whole: with four tabs and three entries no
        // TABMENU is written. A record that reads such a document with an empty list gets the
        // default tabs from FinishParse.
        if (s.m_arrTabMenu.size() == s.m_nTabCount) {
            for (const QString &entry : s.m_arrTabMenu)
                xml.AddElement(name, entry);
        }
        return;
    case Kind::Secret:
        // The element is written even without its secret. Reading it back empties the field, and
        // RestoreSecrets later fills empty passwords from the keyring or the secret file.
        xml.AddElement(name, withSecrets ? s.*rule.pText : QString());
        return;
    case Kind::AutoText:
        xml.AddElement(name);
        break;
    default:
        xml.AddElement(name, s.*rule.pText);
        break;
    }
    WriteAttributes(s, rule, xml);
}

void CSettingsRules::Read(CMainSetting &s, const Rule &rule, const CMarkup &xml)
{
    const QString text = xml.GetElementData();
    switch (rule.kind) {
    case Kind::Switch:
        // Brings other numbers down to 1, so code comparing a switch with 1 works: a text of 5 is
        // stored as 1.
        s.*rule.pSwitch = StrToInt(text) != 0 ? 1 : 0;
        break;
    case Kind::Logoff:
        // The text is ignored, so a flag that was saved as 1 does not survive a reload.
        s.*rule.pSwitch = 0;
        break;
    case Kind::Number:
        s.*rule.pNumber = StrToInt(text);
        break;
    case Kind::PopupStart:
        s.*rule.pNumber = text.isEmpty() ? 1 : StrToInt(text);
        break;
    case Kind::Text:
    case Kind::Secret:
        s.*rule.pText = text;
        break;
    // A folder read as /data/in is stored as /data/in/, while one that already ends in the
    // separator is unchanged.
    case Kind::Folder:
        // Empty is the default folder, not the root.
        s.*rule.pText = text.isEmpty() || text.endsWith(kFolderSeparator) ? text : text + kFolderSeparator;
        break;
    case Kind::Groupware:
        // Only raises the tab count. With another text the count that Parse took from the server
        // description stands.
        s.*rule.pText = text;
        if (text == QLatin1String("1"))
            s.m_nTabCount = kTabCountGroupware;
        break;
    case Kind::TabMenu:
        // Called once for each TABMENU element. The number of entries is judged in FinishParse,
        // since GROUPWAREVIEW comes later in the written order and can still change the tab count.
        s.AddTabMenu(text);
        break;
    case Kind::SaveId:
        s.*rule.pText = text;
        s.*rule.pNumber = StrToInt(xml.GetAttribute("MSAVEID"));
        break;
    case Kind::Sized:
        s.*rule.pText = text;
        s.*rule.pSize = xml.GetAttribute("SIZE");
        break;
    case Kind::ChatFont:
        s.*rule.pText = text;
        for (std::size_t i = 0; i < kChatFontAttributes.size(); ++i)
            s.*ChatFontFields()[i] = xml.GetAttribute(kChatFontAttributes[i]);
        break;
    case Kind::AutoText:
        for (int i = 0; i < CMainSetting::AUTOTEXT_COUNT; ++i)
            s.m_strAutoText[i] = xml.GetAttribute(kAutoTextAttributes[i]);
        break;
    }
}

// Callers pass false when the document goes to the server or the keyring already holds the
// passwords.
QString CMainSetting::BuildDocument(bool withSecrets) const
{
    CMarkup xml;
    xml.AddElement("XML");
    // Makes the elements that follow children of the root, where Parse looks for them.
    xml.IntoElement();
    for (const CSettingsRules::Rule &rule : CSettingsRules::Table())
        CSettingsRules::Write(*this, rule, xml, withSecrets);
    return xml.GetDocument();
}

namespace {

// Sets a field while remembering what the user had. If the own value is 5 and the server sets 10
// and then 20, the list keeps 5 and the field holds 20.
template <class T>
void KeepOwn(std::vector<std::pair<T CMainSetting::*, T>> &own, CMainSetting &s, T CMainSetting::*field, T value)
{
    const auto it = std::find_if(own.begin(), own.end(), [field](const auto &entry) { return entry.first == field; });
    // Only the first override is recorded. Recording again would store the earlier server value as
    // the user's own.
    if (it == own.end())
        own.emplace_back(field, s.*field);
    s.*field = value;
}

// Gives the remembered value of an overridden field, or the current value when nothing overrides
// it.
template <class T>
T FindOwn(const std::vector<std::pair<T CMainSetting::*, T>> &own, const CMainSetting &s, T CMainSetting::*field)
{
    for (const auto &entry : own) {
        if (entry.first == field)
            return entry.second;
    }
    return s.*field;
}

} // namespace

// Overrides last until RestoreOwnValues. Meanwhile a direct assignment to the field changes only
// the live value: OwnValue still returns the remembered one, and the restore puts that back.
void CMainSetting::SetServerValue(BYTE CMainSetting::*field, BYTE value)
{
    KeepOwn(m_arrOwnSwitches, *this, field, value);
}

void CMainSetting::SetServerValue(int CMainSetting::*field, int value)
{
    KeepOwn(m_arrOwnNumbers, *this, field, value);
}

BYTE CMainSetting::OwnValue(BYTE CMainSetting::*field) const
{
    return FindOwn(m_arrOwnSwitches, *this, field);
}

int CMainSetting::OwnValue(int CMainSetting::*field) const
{
    return FindOwn(m_arrOwnNumbers, *this, field);
}

// Ends all overrides, giving each field back the value it had before its first one.
void CMainSetting::RestoreOwnValues()
{
    for (const auto &[field, value] : m_arrOwnSwitches)
        this->*field = value;
    for (const auto &[field, value] : m_arrOwnNumbers)
        this->*field = value;
    // Emptied so that a later override records the value current at that time, and a later restore
    // does not bring back old ones.
    m_arrOwnSwitches.clear();
    m_arrOwnNumbers.clear();
}

// Reads a document over the record: fields whose element is absent keep their value. Server values
// set earlier end here and have to be set again afterwards if they are still to apply.
void CMainSetting::Parse(const QString &text)
{
    // What the document leaves out stays the user's, never the server's.
    RestoreOwnValues();
    // Must come before the elements are read, because GROUPWAREVIEW may raise this count to four.
    m_nTabCount = g_ServerInfo.m_bGroupwareView == 1 ? kTabCountGroupware : kTabCountPlain;
    CMarkup xml;
    xml.SetDocument(text);
    if (xml.FindElement()) {
        xml.IntoElement();
        while (xml.FindElement()) {
            // An element without a rule is skipped, so unknown content does not stop the rest from
            // being read.
            if (const CSettingsRules::Rule *rule = CSettingsRules::Find(xml.GetTagName()))
                CSettingsRules::Read(*this, *rule, xml);
        }
    }
    // Runs even when the text has no root element, so the sounds and tabs get their defaults in
    // that case too.
    FinishParse();
}

void CMainSetting::FinishParse()
{
    // A sound path of blanks only counts as empty and gets the default sound.
    for (QString *sound : {&m_strAlarmSound1, &m_strAlarmSound2}) {
        *sound = sound->trimmed();
        if (sound->isEmpty())
            *sound = GetDefaultSoundPath();
    }
    // Replaces the whole list rather than repairing it. With GROUPWAREVIEW at 1 and no TABMENU
    // entries, the count is four and the list becomes GROUPWARE, ORG, FAV, TLIST.
    if (m_arrTabMenu.size() != m_nTabCount) {
        m_arrTabMenu.clear();
        if (m_strGroupwareView == QLatin1String("1"))
            m_arrTabMenu.append(QStringLiteral("GROUPWARE"));
        m_arrTabMenu << QStringLiteral("ORG") << QStringLiteral("FAV") << QStringLiteral("TLIST");
    }
}
