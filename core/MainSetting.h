// The user's settings record, one field per element of the settings document,
// and the document's storage: an enciphered local file, or the groupware web
// server in server mode. Passwords go to the desktop keyring when there is one.
#pragma once

#include "platform/HttpClient.h"
#include "platform/WinTypes.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QObject;

class CMainSetting
{
public:
    // Bookkeeping of the user photo cache, per user key.
    struct ANTPHOTOINFO
    {
        int m_nStamp = 0;
        int m_nState = 0;
    };

    // Number of quick texts (Ctrl+1 .. Ctrl+9, Ctrl+0).
    static constexpr int AUTOTEXT_COUNT = 10;

    CMainSetting();

    // The entry at index; an index outside the list is a caller error
    // (asserts in debug builds, an empty text otherwise).
    QString GetTabMenu(int index) const;
    // Appends the name unless an equal entry (exact compare) is there.
    void AddTabMenu(const QString &name);

    // --- the settings document
    // Builds the document and stores it. FALSE when the local file could not be
    // written or the server copy cannot be addressed; GetLastError says why.
    // In server mode the upload is queued for a worker (the newest document
    // wins): WhenSaved and WaitForUploads tell how it ended. Until the server
    // holds it, the document is kept as the local file, marked for the next
    // sign-in to send in place of reading the server's older copy.
    BOOL Save();
    // How a save that Save queued ended, as its user is told: the document
    // reached its place; the server did not take it but the local copy that
    // the next sign-in sends is kept; or it is kept nowhere. error is for the
    // log, never for the user.
    enum class SaveResult { Saved, KeptLocally, Failed };
    struct CSaveOutcome
    {
        SaveResult result = SaveResult::Saved;
        QString error;
    };
    // Runs done on the user-interface thread once the last Save of this record
    // has ended: at once when it queued no upload, else when the upload's
    // answer is posted back (or a newer upload's, which carries it too); never
    // when the context is gone first.
    void WhenSaved(QObject *context, std::function<void(const CSaveOutcome &)> done);
    // Fetches the document and applies it. FALSE when the server copy could
    // not be had; the record then keeps its values.
    BOOL Load();
    // Load with the server copy's download on a worker thread: done runs on
    // the context's thread once the load has ended (at once in local mode),
    // with what Load would return; never when the context is gone first.
    void LoadInBackground(QObject *context, std::function<void(BOOL loaded)> done);
    // Runs fn once the passwords the last load asked the keyring for are in
    // the record (at once when none is on its way); dropped when the context
    // is gone first. The keyring may take a while: nothing waits for it.
    void WhenSecretsReady(QObject *context, std::function<void()> fn);
    // Waits (at most timeoutMs) until the queued uploads have ended; TRUE when
    // the last one reached the server. The program's end waits here, so that
    // the last change is not lost. error gets the last failure's reason.
    static BOOL WaitForUploads(int timeoutMs, QString *error = nullptr);
    // Applies a document text to the record.
    void Parse(const QString &xml);
    // The document text of the record. Without secrets, PASS and PROXYUSERPASS
    // are written empty.
    QString BuildDocument(bool withSecrets) const;
    // Writes the first-run document as the local file and returns its text.
    QString LoadDefault();
    BOOL WriteLocalFile(const QString &xml);
    BOOL Upload(const QString &xml);
    BOOL Download();
    QString GetServerHost() const;
    // The halves of Download: the request (FALSE when there is none to send:
    // no ID, or one that cannot name a server copy, with ok saying which) and
    // what its answer does to the record.
    BOOL BuildDownload(platform::CHttpRequest &request, BOOL &ok);
    // The upload's request; FALSE when the document cannot be sent (see GetLastError).
    BOOL BuildUpload(const QString &xml, platform::CHttpRequest &request);
    BOOL ApplyDownload(const platform::CHttpResponse &response);
    static QString GetFilePath();
    // The file that holds the passwords in server mode when no keyring answers.
    static QString GetSecretFilePath();
    // The sound used when a notice sound setting is empty.
    static QString GetDefaultSoundPath();
    // An ID that may name a file on the server: no control characters, no "/",
    // "\" or "..".
    static bool IsValidId(const QString &id);
    // Drops the fields kept to find the server copy (a save in local mode does too).
    static void ForgetServerFields();
    // The session that read the server copy has ended, and the copy may
    // change elsewhere before the next sign-in reads it again: until then a
    // save (the login window's) does not upload this record over it.
    void MarkServerCopyUnread();

    // Hands the proxy fields to the connections and HTTP requests (Save and
    // Load do this; no proxy unless PROXY is 1 with a known kind, host and port).
    void ApplyProxy() const;

    QString GetLastError() const { return m_strLastError; }
    // Shown to the user when the server copy cannot be fetched (the message
    // box of the shell); nothing is shown while none is set.
    void SetErrorNotifier(std::function<void(const QString &)> notifier) { m_fnNotifyError = std::move(notifier); }

    // --- fields, in the order of the record
    QHash<QString, ANTPHOTOINFO> m_mapPhotoInfo;
    QHash<QString, std::shared_ptr<QImage>> m_mapImages; // not owned by the record
    QString m_strAutoText[AUTOTEXT_COUNT];               // S1 .. S9, S0
    BYTE m_bWindowStart = 0;
    BYTE m_bTopWindows = 0;
    BYTE m_bNickView = 1;
    BYTE m_bDocSave = 0;
    BYTE m_bChatDocSave = 0;
    BYTE m_bFileUser = 0;
    BYTE m_bMultiMessenger = 0;
    QString m_strSendFilePath; // received files; ends with "/" after a load
    int m_nLanguage = -1;
    QString m_strNickname;
    BYTE m_bSeatCheck = 0;
    int m_nSeatCheckMin = 0;
    BYTE m_bFullScreenCheck = 0;
    BYTE m_bMessengerLockCheck = 0;
    BYTE m_bMessengerLogoff = 0;
    int m_nMessengerLockMin = 0;
    int m_nTabCount = 0; // 3, or 4 with the groupware view; set by every load
    BYTE m_bLoginOnAlarm = 0;
    BYTE m_bLogoffAlarm = 0;
    BYTE m_bDocAlarm = 0;
    BYTE m_bMailAlarm = 0;
    BYTE m_bReAlarm = 0;
    BYTE m_bContinueChatAlarm = 0;
    BYTE m_bPushAlways = 1;
    int m_nReAlarmMin = 10;
    BYTE m_bSound = 0;
    QString m_strAlarmSound1; // never empty after a load
    QString m_strAlarmSound2;
    BYTE m_bAutoLogin = 0;
    QString m_strId;
    QString m_strPass; // kept in the keyring when one answers
    QString m_strSaveId;
    int m_nMSaveId = 0;
    BYTE m_bTalkPopup = 0;
    BYTE m_bTalkUserCopy = 0;
    BYTE m_bTalkLivePopup = 0;
    BYTE m_bFirstTalkListSort = 0;
    BYTE m_bProxy = 0;
    QString m_strProxyKind;
    QString m_strProxyServer;
    QString m_strProxyServerPort;
    QString m_strProxyUser;
    QString m_strProxyUserPass; // kept in the keyring when one answers
    QString m_strVideoName;
    QString m_strAudioInput;
    QString m_strAudioOutput;
    int m_nChatTran = 0;
    QString m_strAutoPunch;
    QString m_strGroupwareView;
    int m_nChatImage = 1;
    int m_nTreeItemView = 3;
    int m_nTreeItemSort = 1;
    int m_nOnlineView = 0;
    int m_nPopupStart = 1;
    QString m_strMainRect;
    QString m_strMainRectSize;
    QString m_strChatRect;
    QString m_strChatRectSize;
    QString m_strChatRectInput;
    QString m_strChatRectInputSize;
    QString m_strChatCf;
    QString m_strChatCfSize;
    QString m_strChatFont;
    QString m_strChatFontSize;
    QString m_strChatFontColor = QStringLiteral("RGB(0,0,0)");
    QString m_strChatFontBold = QStringLiteral("0");
    QString m_strChatFontItalic = QStringLiteral("0");
    QString m_strChatFontStrikeout = QStringLiteral("0");
    QString m_strChatFontUnderline = QStringLiteral("0");
    QStringList m_arrTabMenu;
    QString m_strDomain;

    // A value the server fixes for this session (its idle, lock and log-off
    // times): the field takes it in memory, the document keeps the user's own.
    void SetServerValue(BYTE CMainSetting::*field, BYTE value);
    void SetServerValue(int CMainSetting::*field, int value);
    // The user's own value of a field, as the document holds it.
    BYTE OwnValue(BYTE CMainSetting::*field) const;
    int OwnValue(int CMainSetting::*field) const;

private:
    // Puts the user's own values back in place of the server's.
    void RestoreOwnValues();
    void FinishParse();
    BOOL ReadLocal(QString &xml);
    // In server mode the local file goes once the server holds the settings;
    // the few fields that find the server copy again (never a password) are
    // kept in the key-value store meanwhile.
    void RememberServerFields() const;
    // TRUE when fields were remembered; they then stand over the local document.
    BOOL ApplyRememberedFields();
    BOOL SaveServer(const QString &xml);
    // Keeps the enciphered document as the local copy marked to be sent, and
    // queues its upload.
    void QueueUpload(platform::CHttpRequest request, const QByteArray &hex);
    // In server mode, before the server copy is read: a local copy that a
    // failed upload of this user's settings to this host left is applied and
    // sent again in its place. FALSE when there is none.
    BOOL SendPendingCopy();
    BOOL BuildUploadOf(const QByteArray &hex, platform::CHttpRequest &request);
    // The passwords' round trips to the keyring, shared with the answers on
    // their way; a copied or assigned record starts with its own.
    struct CSecretsState;
    class CSecretsHandle
    {
    public:
        CSecretsHandle();
        CSecretsHandle(const CSecretsHandle &);
        CSecretsHandle &operator=(const CSecretsHandle &);
        ~CSecretsHandle();
        std::shared_ptr<CSecretsState> m_pState;
    };
    std::shared_ptr<CSecretsState> Secrets();
    // Whether the keyring is known to hold the record's passwords as they are.
    bool SecretsInKeyring() const;
    // Puts the passwords in the keyring when one answers; done learns, on the
    // user-interface thread, whether they are there (otherwise they have to
    // stay in the document or, in server mode, the secret file).
    void StoreSecrets(std::function<void(bool inKeyring)> done);
    // Fills empty passwords from the keyring or the secret file; moves
    // passwords found in the document into the keyring. then runs once they
    // are in place, followed by those waiting in WhenSecretsReady.
    void RestoreSecrets(bool serverMode, std::function<void()> then = {});
    struct CRestoreAnswer;
    void ApplyRestoredSecrets(const CRestoreAnswer &answer, bool serverMode);
    // keepUnknown: an empty password keeps what the file holds (it may still
    // be on its way from the keyring).
    BOOL WriteSecretFile(bool keepUnknown = false);
    static QString ReadSecretFile(const QString &key);
    BOOL WriteEnciphered(const QString &path, const QString &xml);
    // The settings host, once the ID and the host are fit to name the server copy.
    BOOL GetServerTarget(QString &host);
    BOOL Fail(const QString &error);

    QString m_strLastError;
    // Set while the record holds this machine's values where the settings are
    // kept on the server and the server copy has not been read yet: a save
    // then does not upload them over that copy.
    bool m_bServerCopyUnread = false;
    // The ID whose server copy the record was matched to (read, or known to be
    // absent); empty before any. A save under another ID (the login window's,
    // before that user's sign-in read their copy) does not upload over it.
    QString m_strServerCopyId;
    // The ID whose server copy the last download could not read while none
    // was read yet: a save then has nowhere to go, and says so.
    QString m_strUnreadCopyId;
    std::function<void(const QString &)> m_fnNotifyError;
    // The upload the last save queued; 0 when it queued none.
    quint64 m_nUploadSerial = 0;
    // What the keyring is known to hold, by key: spares a write per save.
    QHash<QString, QString> m_mapKeyringSecrets;
    CSecretsHandle m_secrets;
    // The user's values of the fields that server values stand over, by field.
    std::vector<std::pair<BYTE CMainSetting::*, BYTE>> m_arrOwnSwitches;
    std::vector<std::pair<int CMainSetting::*, int>> m_arrOwnNumbers;
};
