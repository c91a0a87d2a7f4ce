#include "core/MainData.h"

#include "core/FileLog.h"
#include "core/ServerInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <new>

namespace {

// Face of the skinned windows' text, and the one a Japanese system gets.
constexpr char kDefaultFontFace[] = "Tahoma";
constexpr char kJapaneseFontFace[] = "MS PGothic";
// Size of the default font, and of the dialogs' font, in points.
constexpr int kDefaultFontPoints = 8;
constexpr int kDialogFontPoints = 9;
// Language code until a language is chosen.
constexpr char kInitialLanguage[] = "ko";
// LANGUAGE value written back when the language comes from the system: the
// system's primary language number, so the settings window can show it. A
// system language whose number is also a LANGUAGE choice writes "follow the
// system" instead, so the next start does not pick that other language.
constexpr int kFollowSystem = -1;

struct CLanguageChoice
{
    int nSetting;     // LANGUAGE value
    const char *code; // file code
};

// LANGUAGE values that name a language outright.
constexpr CLanguageChoice kChoices[] = {
    {1, "ko"}, {2, "en"}, {3, "jp"}, {4, "cn_simple"}, {6, "vn"}, {10, "id"}, {11, "cn"},
};

struct CSystemLanguage
{
    QLocale::Language language;
    QLocale::Territory territory; // AnyTerritory: every territory
    const char *code;
    int nWriteBack;
};

// The system languages with texts of their own; every other one is English (9).
constexpr CSystemLanguage kSystemLanguages[] = {
    {QLocale::Korean, QLocale::AnyTerritory, "ko", 18},      {QLocale::Japanese, QLocale::AnyTerritory, "jp", 17},
    {QLocale::Vietnamese, QLocale::AnyTerritory, "vn", 42},  {QLocale::Chinese, QLocale::Taiwan, "cn", kFollowSystem},
    {QLocale::Spanish, QLocale::Spain, "sp", kFollowSystem}, {QLocale::Indonesian, QLocale::AnyTerritory, "id", 33},
};
constexpr char kOtherCode[] = "en";
constexpr int kOtherWriteBack = 9;

alignas(CMainData) unsigned char g_storage[sizeof(CMainData)];
bool g_bCreated = false;

// The server description's view of the application data: the login server
// name and the few settings its page may change.
class CMainDataServerHost : public CServerInfoHost
{
public:
    explicit CMainDataServerHost(CMainData &data) : m_data(data) {}

    QString GetServerName() const override { return m_data.m_strDomain; }
    void SetServerName(const QString &name) override { m_data.m_strDomain = name; }
    QString GetGroupwareView() const override { return m_data.m_Setting.m_strGroupwareView; }
    void SetAutoPunch(const QString &value) override { m_data.m_Setting.m_strAutoPunch = value; }
    void SetReAlarm(int bReAlarm, int nMinutes) override
    {
        m_data.m_Setting.m_bReAlarm = bReAlarm != 0 ? 1 : 0;
        m_data.m_Setting.m_nReAlarmMin = nMinutes;
    }

private:
    CMainData &m_data;
};

} // namespace

CMainData &g_MainData = *reinterpret_cast<CMainData *>(g_storage);
QString g_strServerAddress;

CMainData::CMainData()
    : m_strFontFace(QString::fromLatin1(kDefaultFontFace)), m_strLanguage(QString::fromLatin1(kInitialLanguage)),
      m_pUiThread(QThread::currentThread()), m_pServerInfoHost(std::make_unique<CMainDataServerHost>(*this))
{
    m_fontDefault.setFamily(m_strFontFace);
    m_fontDefault.setPointSize(kDefaultFontPoints);
    // Without a screen (no GUI application, or none attached) both stay 0.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            m_nDpiX = qRound(screen->logicalDotsPerInchX());
            m_nDpiY = qRound(screen->logicalDotsPerInchY());
        }
    }
    g_ServerInfo.SetHost(m_pServerInfoHost.get());
}

CMainData::~CMainData()
{
    // Chat windows still listed belong to the owner window's close; they are
    // not deleted here. Photo fetches end before the nodes they fill go.
    m_pPhotoFetcher.reset();
    RemoveUserData();
    g_ServerInfo.SetHost(nullptr);
}

CMainData &CMainData::Create()
{
    Q_ASSERT_X(QCoreApplication::instance(), "CMainData::Create", "make the application object first");
    if (!g_bCreated) {
        new (g_storage) CMainData();
        g_bCreated = true;
        qAddPostRoutine(&CMainData::Destroy);
    }
    return g_MainData;
}

void CMainData::Destroy()
{
    if (g_bCreated) {
        g_MainData.~CMainData();
        g_bCreated = false;
    }
}

bool CMainData::Exists()
{
    return g_bCreated;
}

void CMainData::LoadLanguage()
{
    LoadLanguage(QLocale::system());
}

void CMainData::LoadLanguage(const QLocale &systemLocale)
{
    QString code;
    for (const CLanguageChoice &choice : kChoices) {
        if (choice.nSetting == m_Setting.m_nLanguage)
            code = QString::fromLatin1(choice.code);
    }
    if (code.isEmpty()) {
        code = QString::fromLatin1(kOtherCode);
        int writeBack = kOtherWriteBack;
        for (const CSystemLanguage &system : kSystemLanguages) {
            if (system.language == systemLocale.language()
                && (system.territory == QLocale::AnyTerritory || system.territory == systemLocale.territory())) {
                code = QString::fromLatin1(system.code);
                writeBack = system.nWriteBack;
                break;
            }
        }
        m_Setting.m_nLanguage = writeBack;
        if (systemLocale.language() == QLocale::Japanese) {
            m_strFontFace = QString::fromLatin1(kJapaneseFontFace);
            m_Setting.m_strChatFont = QString::fromLatin1(kJapaneseFontFace);
        }
    }
    m_strLanguage = code;
    m_LangTable.m_strLanguage = code;
    m_LangTable.Load();
}

QString CMainData::GetLangText(const QString &key) const
{
    return m_LangTable.Lookup(key);
}

void CMainData::WriteLog(const QString &text)
{
    CFileLog().WriteLog(m_strDomain, text);
}

void CMainData::WriteLog(QLatin1StringView head, const QString &text, QLatin1StringView tail, QByteArrayView utf8)
{
    CFileLog().WriteLog(m_strDomain, head, text, tail, utf8);
}

const QFont &CMainData::GetDialogFont()
{
    if (!m_bDialogFontMade) {
        m_fontDialog = QFont();
        m_fontDialog.setPointSize(kDialogFontPoints);
        m_bDialogFontMade = true;
    }
    return m_fontDialog;
}

void CMainData::AssertUiThread() const
{
    Q_ASSERT_X(QThread::currentThread() == m_pUiThread, "CMainData",
               "application data is used on the user-interface thread only");
}
