// The peer accepts a request only as the client's document class writes it,
// and writes its own replies without line breaks.
#include "peer/PeerRequests.h"
#include "peer/PeerXml.h"

#include <gtest/gtest.h>

namespace {

// The tests hand whole request texts to ParsePeerRequest, with no peer process running, and look
// at the element it fills in or the reason it gives. Most texts come from Envelope, so a case
// shows just the part that matters, while the cases about the frame itself are written out in
// full. The last test goes the other way: it builds a tree of CPeerElement objects and compares
// the text WriteReplyForm makes of it with one exact string.
const QString kCrLf = QStringLiteral("\r\n");

// The inner text is set directly before the closing section tag, so a request that ends in a line
// break must bring its own, as the MSG case does and the TIMECARD case does not. Both arguments go
// in with a single arg call, so a percent sign and digit inside the inner text would not be taken
// for a place marker.
QString Envelope(const QString &section, const QString &inner)
{
    return QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<%1>\r\n%2</%1></XML>").arg(section, inner);
}

} // namespace

// The texts the client's request builders produce, byte for byte.
TEST(PeerRequest, AcceptsEveryFormTheClientWrites)
{
    // The checks after the loop pick the LOGIN and MSG texts by position, 0 and 2, so a new case
    // belongs behind them or those indexes must change.
    const struct
    {
        // The name the parser must report; it also labels a failure. MFILEREQ stands twice, once
        // with thumbnail text and once with empty THUMBNAIL elements.
        const char *element;
        QString text;
    } cases[] = {
        {"LOGIN",
         Envelope("USER", "<LOGIN ID=\"a&amp;b\" PASS=\"it&apos;s\" DOMAIN=\"dom\" AUTOLOGINKEY=\"\" MODE=\"\" "
                          "PUNCH=\"0\" DEVICE=\"WINDOWS\" ZIP=\"1\"/>")},
        {"TIMECARD", Envelope("ALARM", "<TIMECARD/>")},
        {"MSG",
         Envelope("CHAT", "<MSG ROOMKEY=\"r1\" USERKEY=\"u1\" FONT=\"F|10|RGB(0,0,0)\" FORMAT=\"\" FORMATSIZE=\"\" "
                          "CLIENTKEY=\"WINDOW_3\" SENTTIME=\"1\" TIMEOUT=\"30\">hi &lt;b&gt;\r\nline \"2\"</MSG>\r\n")},
        {"ROOMCREATE",
         Envelope("CHAT", "<ROOMCREATE TAG=\"t\">\r\n<ROOM WHO=\"u1\" NAME=\"Bob\"/><ROOM WHO=\"u2\"/></ROOMCREATE>")},
        {"LOGINRES",
         Envelope("USER", "<LOGINRES>\r\n<LOGINAUTH USB=\"\" MAC=\"00:1A,\" CARD=\"03:05,17:42\"/></LOGINRES>")},
        {"ROOMLIST", Envelope("CHAT", "<ROOMLIST/>")},
        {"MEMOSENDDATA",
         Envelope(
             "ALARM",
             "<MEMOSENDDATA USERKEY=\"u2\" SENDUSERKEY=\"u1\" CLIENTKEY=\"c\" CHECKMEMO=\"1\">memo</MEMOSENDDATA>\r\n"
             "<FILE FILEKEY=\"f1\" SIZE=\"3\">a.txt</FILE>\r\n<FILE FILEKEY=\"f2\" SIZE=\"4\">b.txt</FILE>\r\n")},
        {"MFILEREQ",
         QStringLiteral(
             "<XML>\r\n<VER>20150915</VER>\r\n<FILE>thumb<THUMBNAIL/><MFILEREQ SIZE=\"3\" ROOMKEY=\"r1\" PATH=\"p\" "
             "NAME=\"a.pdf\" RECVER=\"u2\" FILETYPE=\"ETC\"/><THUMBNAIL>thumb</THUMBNAIL>\r\n</FILE>\r\n</XML>")},
        {"MFILEREQ",
         QStringLiteral(
             "<XML>\r\n<VER>20150915</VER>\r\n<FILE>\r\n<THUMBNAIL/><MFILEREQ SIZE=\"3\" ROOMKEY=\"r1\" PATH=\"p\" "
             "NAME=\"a.jpg\" RECVER=\"u2\" FILETYPE=\"IMAGE\"/><THUMBNAIL/></FILE></XML>")},
        {"FOLDERDEL", Envelope("USERFOLDER", "<FOLDERDEL FOLDERKEY=\"f\"/>")},
    };
    // EXPECT rather than ASSERT lets the loop go on after a failure, so one run shows each form
    // that is refused, with the parser's own reason.
    for (const auto &c : cases) {
        CPeerRequest request;
        QString error;
        EXPECT_TRUE(ParsePeerRequest(c.text, request, error)) << c.element << ": " << qPrintable(error);
        EXPECT_EQ(request.element.name, QLatin1String(c.element));
    }
    // Acceptance alone would not show that the values are decoded, so two texts are parsed again:
    // "a&amp;b" must arrive as "a&b" and "it&apos;s" as "it's".
    CPeerRequest login;
    QString error;
    ASSERT_TRUE(ParsePeerRequest(cases[0].text, login, error));
    EXPECT_EQ(login.element.Attr("ID"), "a&b");
    EXPECT_EQ(login.element.Attr("PASS"), "it's");
    CPeerRequest msg;
    ASSERT_TRUE(ParsePeerRequest(cases[2].text, msg, error));
    // The line break inside the message and its bare double quotes are kept, while the break after
    // the closing MSG tag is not part of the text.
    EXPECT_EQ(msg.element.text, "hi <b>\r\nline \"2\"");
}

TEST(PeerRequest, RefusesWhatDeviatesFromTheClientsForm)
{
    // Correct in itself within an ALARM section, so where a case uses it unchanged, the fault lies
    // in what surrounds it.
    const QString live = "<LIVE SENTTIME=\"1\"/>";
    const struct
    {
        // Describes the deviation; used for the failure message, not for the parse.
        const char *name;
        QString text;
    } cases[] = {
        {"no line break after VER", "<XML>\r\n<VER>20150915</VER><ALARM>\r\n" + live + "</ALARM></XML>"},
        {"final line break", Envelope("ALARM", live) + kCrLf},
        {"blank before />", Envelope("ALARM", "<LIVE SENTTIME=\"1\" />")},
        {"single quotes", Envelope("ALARM", "<LIVE SENTTIME='1'/>")},
        {"unquoted value", Envelope("ALARM", "<LIVE SENTTIME=1/>")},
        {"numeric reference", Envelope("CHAT", "<ROOMONE ROOMKEY=\"&#65;\"/>")},
        {"apostrophe not escaped", Envelope("CHAT", "<ROOMONE ROOMKEY=\"it's\"/>")},
        {"wrong version", "<XML>\r\n<VER>20150916</VER>\r\n<ALARM>\r\n" + live + "</ALARM></XML>"},
        {"no VER", "<XML>\r\n<ALARM>\r\n" + live + "</ALARM></XML>"},
        {"lower-case section", Envelope("alarm", live)},
        {"unknown request", Envelope("ALARM", "<PING/>")},
        {"request in the wrong section", Envelope("USER", live)},
        {"attributes out of order",
         Envelope("CHAT", "<TYPING USERKEY=\"u1\" ROOMKEY=\"r1\" STATUS=\"0\" USERNAME=\"A\"/>")},
        {"missing attribute", Envelope("CHAT", "<TYPING ROOMKEY=\"r1\" USERKEY=\"u1\" STATUS=\"0\"/>")},
        {"extra attribute", Envelope("ALARM", "<LIVE SENTTIME=\"1\" X=\"2\"/>")},
        {"fixed value changed",
         Envelope("USER",
                  "<LOGIN ID=\"a\" PASS=\"b\" DOMAIN=\"\" AUTOLOGINKEY=\"\" MODE=\"\" PUNCH=\"0\" DEVICE=\"LINUX\"/>")},
        {"text where none goes", Envelope("ALARM", "<LIVE SENTTIME=\"1\">x</LIVE>\r\n")},
        {"two requests", Envelope("ALARM", live + live)},
        {"child of the wrong name", Envelope("CHAT", "<ROOMCREATE TAG=\"t\">\r\n<USER WHO=\"u1\"/></ROOMCREATE>")},
        {"comment", Envelope("ALARM", "<!-- x -->" + live)},
        {"text after the root", Envelope("ALARM", live) + "x"},
        {"not closed", "<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n" + live},
    };
    // Request and error are made anew for each case, so a reason left over from an earlier one
    // cannot satisfy the check for a non-empty error.
    for (const auto &c : cases) {
        CPeerRequest request;
        QString error;
        EXPECT_FALSE(ParsePeerRequest(c.text, request, error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(PeerXml, RepliesAreWrittenWithoutLineBreaks)
{
    CPeerElement user(QStringLiteral("USER"));
    // Attributes come out in the order they were set, and the value holds the five characters that
    // must be written as entities: less-than, ampersand, apostrophe, double quote and
    // greater-than.
    user.Add(CPeerElement(QStringLiteral("LOGIN"))
                 .Set(QStringLiteral("RESULT"), QStringLiteral("0"))
                 .Set(QStringLiteral("NAME"), QStringLiteral("<a & 'b' \"c\">")));
    // Element text takes the other writing path; it is checked for the ampersand and both angle
    // brackets, not for quotes.
    user.Add(CPeerElement(QStringLiteral("SUPPORT")).SetText(QStringLiteral("A & <B>")));
    EXPECT_EQ(
        WriteReplyForm(MakeEnvelope(user)),
        QStringLiteral(
            "<XML><VER>20150915</VER><USER><LOGIN RESULT=\"0\" NAME=\"&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;\"/>"
            "<SUPPORT>A &amp; &lt;B&gt;</SUPPORT></USER></XML>"));
}
