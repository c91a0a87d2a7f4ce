// One protocol message: the document a caller builds a request in or parses a
// received document with (each section's parser hands typed records to its
// receiver, see Arrivals.h), and the estimated server time the requests carry.
#pragma once

#include "core/Markup.h"
#include "protocol/RequestsOut.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <initializer_list>
#include <memory>

struct CLoginAnswer;

// A tag name against a name written in the code, its length known when
// compiled: readers compare every tag against a chain of them.
template <class Char, size_t N>
constexpr bool IsTag(QStringView tag, const Char (&name)[N])
{
    constexpr qsizetype nLength = qsizetype(N) - 1;
    if (tag.size() != nLength)
        return false;
    const char16_t *text = tag.utf16();
    for (qsizetype i = 0; i < nLength; ++i) {
        if (text[i] != char16_t(name[i]))
            return false;
    }
    return true;
}

// A switch attribute that is on.
inline constexpr char kFlagSet[] = "1";
// The client key of an own chat message: this prefix and the sending window's count.
inline constexpr char kClientKeyPrefix[] = "WINDOW_";

// A record's text set from a view into the document, into the buffer it has
// when that is its own and large enough: a record kept from one document to
// the next fills the same fields again without allocating.
inline void AssignKeepingRoom(QString &text, QStringView value)
{
    if (!text.isDetached() || text.capacity() < value.size()) {
        text = value.toString();
        return;
    }
    // Most fields read as long as the last document's did (keys, times,
    // counters): their size stays, without the library's call to set it.
    if (text.size() != value.size())
        text.resize(value.size());
    std::copy(value.begin(), value.end(), text.begin());
}

class CXmlWork : public COM_TXT::CMarkup
{
public:
    // The envelope every message shares: XML, then VER with this text, then the section.
    static constexpr char kRootElement[] = "XML";
    static constexpr char kVersionElement[] = "VER";
    static constexpr char kProtocolVersion[] = "20150915";

    CXmlWork();
    ~CXmlWork() override;

    // Parses one received document and returns its result code, 0 when there
    // is none (the ALARM section answers 1 for that). utf8, when given, holds
    // the bytes the text was read from, which the file log writes as they are.
    int ParseReceived(const QString &text, QByteArrayView utf8 = {});

    // Section parsers, called with their section element current.
    int ParseUser();
    int ParseChat();
    int ParseAlarm();
    int ParseFile();
    int ParseGuest();

    // Client clock plus the server-time offset, in whole seconds since 1970.
    static QString GetServerTime();
    // Takes TIMESTAMP of the current element as the server clock; an empty one
    // keeps the offset. bTrace writes the client clock and TIMESTAMP to the trace.
    void UpdateServerTimeOffset(bool bTrace);

    // Request builders: each replaces the document by one request and returns its text.
    QString BuildAlarmMemoRevDataResult(const QString &index);
    QString BuildUserWebAutoLogin(int kind, const QString &parameter, const QString &parameter2);
    QString BuildUserPushAlways(const QString &enable);
    QString BuildUserLogin(const QString &id, const QString &password, const QString &domain,
                           const QString &autoLoginKey, const QString &loginMode, const QString &punch);
    QString BuildUserLoginRes(const QString &usb, const QString &mac, const QString &card);
    QString BuildUserReLogin();
    QString BuildUserUserList(const QString &domain);
    QString BuildUserPureUserList(const QString &domain);
    QString BuildChatRoomCreate(const QString &members, int count, const QString &tag);
    QString BuildChatRoomInvite(const QString &roomKey, const QStringList &invited);
    QString BuildChatMsg(const QString &roomKey, const QString &senderKey, const QString &text, int clientNumber);
    QString BuildChatMsgResult(const QString &roomKey, const QString &number);
    QString BuildChatRoomName(const QString &name, const QString &roomKey);
    QString BuildChatActivedRoom(const QString &active, const QString &roomKey);
    QString BuildChatRoomOne(const QString &roomKey);
    QString BuildChatTyping(const QString &roomKey, const QString &userKey, const QString &status,
                            const QString &userName);
    QString BuildChatRoomOut(const QString &roomKey, const QString &userKey);
    QString BuildAlarmTimeCard();
    QString BuildChatAllRead(const QString &roomKey, const QString &userKey);
    QString BuildChatRoomList(const QString &roomKey, const QString &statusTime, const QString &listMode);
    QString BuildUserAlertRoom(const QString &roomKey, const QString &enable);
    QString BuildAlarmLive();
    QString BuildAlarmNewMemoReq(const QString &oldDay);
    QString BuildUserStatus(const QString &state, const QString &userKey);
    QString BuildUserNickname(const QString &name, const QString &userKey);
    QString BuildUserLogout(const QString &punch);
    // Every file key gets one FILE element; a text or size missing for a key is written empty.
    QString BuildAlarmMemoSendData(const QString &receivers, const QString &clientKey, const QString &memo, int check,
                                   const QStringList &fileKeys, const QStringList &fileTexts,
                                   const QStringList &fileSizes, int todo);
    QString BuildFileMFileReq(const QString &size, const QString &roomKey, const QString &path, const QString &name,
                              const QString &receiver, const QString &thumbnail);
    QString BuildFileMFileFinish(const QString &fileKey);
    QString BuildFileMFileWant(const QString &roomKey, const QString &number, qint64 timeStamp);
    QString BuildFileMFileSave(const QString &roomKey, const QString &number, qint64 timeStamp);
    QString BuildGuestGuestList();
    QString BuildUserFolderUserDel(const QString &folderKey, const QString &userKey, const QString &groupKey);
    QString BuildUserFolderUserAdd(const QString &folderKey, const QString &userKey, const QString &groupKey);
    QString BuildUserFolderFolderCreate(const QString &name, const QString &parentFolderKey, const QString &folderKey);
    QString BuildUserFolderFolderDel(const QString &folderKey);
    QString BuildAlarmFavorite(const QString &target, const QString &key, const QString &favMode);
    QString BuildChatGetTalk(const QString &roomKey, int fromNumber, const QString &lastTime, int count,
                             const QString &sort);
    QString BuildUserPassword(const QString &id, const QString &password);
    QString BuildChatRemote(const QString &myKey, const QString &otherKey);
    QString BuildChatRemoteResult(const QString &roomKey, const QString &myKey, const QString &otherKey,
                                  const QString &remoteResult, const QString &ip, const QString &port);
    QString BuildChatRemoteStart(const QString &roomKey, const QString &myKey, const QString &otherKey);
    QString BuildGuestGuestAdd(const QString &name);
    QString BuildGuestGuestRoom(const QString &guestKey);
    QString BuildAlarmSip(const QString &fromKey, const QString &toKey, const QString &video);
    QString BuildAlarmSipResult(const QString &callKey, const QString &callResult, const QString &fromKey,
                                const QString &toKey);
    QString BuildAlarmSipClose(const QString &callKey, const QString &fromKey, const QString &toKey);
    QString BuildAlarmSipHangup(const QString &callKey, const QString &fromKey, const QString &toKey);
    QString BuildAlarmSipAnswer(const QString &callKey, const QString &fromKey, const QString &toKey);

    // Derived values of the requests.
    static QString GetFileType(const QString &fileName);
    static QString GetListSort(int treeItemSort);

    // Received fields cut to their bounds (ReceivedBounds.h) where a record
    // takes them: the attribute's value, or the current element's text.
    QString GetBoundedAttribute(QAnyStringView name, qsizetype bound) const;
    QStringView GetBoundedAttributeView(QAnyStringView name, qsizetype bound) const;
    // The element's text into text, in the room it has (see GetElementData);
    // true when it was cut.
    bool GetBoundedElementData(QString &text, qsizetype bound) const;
    // A message or memo body: the element's text, or a value, cut at
    // kMaxMessageUnits and then ending with the line the message views show
    // under a text they do not show whole, so that whoever reads or copies it
    // sees that the rest did not come.
    void GetMessageBody(QString &text) const;
    // Ends a body cut at its bound with that line; an HTML body (a memo's)
    // first loses a tag the cut left open, which would hide the line.
    static void MarkBodyCut(QString &text, bool bHtml = false);

    // Walks the current element's start tag once and calls
    // fn(name, escapedValue) for every attribute name in document order, with
    // the value GetAttribute gives for that name when it is the first of its
    // kind (an empty view when there is none; UnescapeText makes it the same
    // text). For readers of many attributes of many elements; a later
    // duplicate name is the caller's to ignore.
    template <class Fn>
    void ForEachAttribute(Fn fn) const;

private:
    struct CAttribute
    {
        const char *m_pszName;
        QString m_strValue;
    };
    using Attributes = std::initializer_list<CAttribute>;

    // Empty document, XML, VER, the section entered: the common start of every request.
    void BeginEnvelope(const char *section, const QString &sectionText = QString());
    // The request element with its text and attributes, left current.
    void AddRequest(const char *element, Attributes attributes, const QString &text = QString());
    void SetAttributes(Attributes attributes);
    void SetAttributeIfNotEmpty(const char *name, const QString &value);
    void SetZipFlag();
    QString BuildRequest(const char *section, const char *element, Attributes attributes,
                         const QString &text = QString());
    QString BuildUserListRequest(const char *element, const QString &domain);
    QString BuildFileStamped(const char *element, const QString &roomKey, const QString &number, qint64 timeStamp);
    QString BuildSipCall(const char *element, const QString &callKey, const QString &fromKey, const QString &toKey);

    // USER replies.
    int ParseLogin();
    void ParseLoginOwnRecord(CLoginAnswer &answer);
    void ParseLoginMenu(CLoginAnswer &answer);
    void ParseLoginDomain(CLoginAnswer &answer);
    void ParseLoginSupport(CLoginAnswer &answer);
    int ParseLoginReq();
    int ParseReLogin();
    int ParseNewData();
    int ParseUserList();
    int ParseStatus();
    int ParseLogOnOff();
    int ParsePassword();
    int ParseWebAutoLogin();
    int ParseClose();
    int ParseNickname();
    int ParseFolderCreate();
    int ParseUserAdd();
    int ParsePushAlways();
    int ParseAlertRoom();

    // CHAT, ALARM and FILE replies with more than one step.
    int ParseRoomList();
    int ParseChatMsg();
    int ParseRoomOne();
    int ParseGetTalk();
    int ParseLive();
    int ParseMemo(bool bNew);
    int ParseTimecard();
    int ParseMemoSendResult();
    void ParseCompanyGroup();
    void ParseCompanyUser();
    void ParseFileOffer(bool bRequest);
    // The GETTALK row at the current element.
    struct CChatTalkRow ReadTalkRow();
    // Text of the last THUMBNAIL child of the current element.
    QString ReadThumbnail();
    // An answer of the kind at the current element takes its request, the one
    // noted under the key when the answer names what it answers for (see
    // RequestsOut.h); false, traced, when this client made none.
    bool TakeAsked(AskedAnswer kind, const QString &key = QString()) const;

    // Depth of nested documents being parsed (a MNEWDATA reply carries one).
    int m_nNestLevel = 0;
};

// The document object of one received text, taken from a spare kept between
// texts so that its element index keeps its memory; a text handled while another
// one is (a modal loop inside a handler) gets one of its own. Given back as new:
// no value of one text reaches the next. For the receiving thread only.
class CReceivedXml
{
public:
    CReceivedXml();
    ~CReceivedXml();
    CReceivedXml(const CReceivedXml &) = delete;
    CReceivedXml &operator=(const CReceivedXml &) = delete;

    CXmlWork &operator*() { return *m_pXml; }

private:
    std::unique_ptr<CXmlWork> m_pXml;
};

template <class Fn>
void CXmlWork::ForEachAttribute(Fn fn) const
{
    if (!m_iPos)
        return;
    struct CToken
    {
        QStringView text;
        bool bIsString;
    };
    // The tokens up to the end of the start tag: a name is any plain token but
    // "=" after the tag name; its value is the token two places on, when quoted.
    QVarLengthArray<CToken, 128> tokens;
    MarkupToken token;
    token.strDoc = m_strDoc;
    token.nNext = m_aPos[m_iPos].nStartL + 1;
    while (ScanToken(token)) {
        if (!token.bIsString && (token.Is(u'/') || token.Is(u'>') || token.Is(u'?')))
            break;
        tokens.append(CToken{token.Text(), token.bIsString});
    }
    const qsizetype count = tokens.size();
    for (qsizetype i = 1; i < count; ++i) {
        const CToken &name = tokens[i];
        if (name.bIsString || (name.text.size() == 1 && name.text[0] == u'='))
            continue;
        const bool bValue = i + 2 < count && tokens[i + 2].bIsString;
        fn(name.text, bValue ? tokens[i + 2].text : QStringView());
    }
}
