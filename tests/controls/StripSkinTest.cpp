// The pictures the strips, the search box and the page tabs load, by the
// exact names the skin gives them, are all drawn by the art generator at
// both densities, and the strips' tables name them.
#include "controls/ControlTestUtil.h"

#include "controls/TabMainMenu.h"
#include "controls/TabMenu.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using COM_CONTROL::CTabMainMenu;
using COM_CONTROL::CTabMenu;

namespace {

// The picture names expected in one resource category.
struct CFolderNames
{
    int category;
    QStringList names;
};

// Joins each stem with every suffix, stem by stem, so 9 stems and 3 suffixes give 27 names.
QStringList Triples(const QStringList &stems, const QStringList &suffixes)
{
    QStringList out;
    for (const QString &stem : stems)
        for (const QString &suffix : suffixes)
            out << stem + suffix;
    return out;
}

// The order matters: the position of a stem here is matched with the position of its command in
// the table test below.
const QStringList kMainStems = {"group", "cloud", "note", "guest", "sms", "talk", "fax", "timein", "timeout"};
// The position of a stem is the key passed to FindKindArt.
const QStringList kBarStems = {"mail", "Approval", "Work", "Whisper", "Todo", "Circular", "Board"};

} // namespace

TEST(StripSkinTest, EveryPictureExistsAtBothDensities)
{
    // The second folder has the seven bar stems plus left and right, 9 times 3 names, and one
    // single count.png, which makes 28.
    const CFolderNames folders[] = {
        {14, Triples(kMainStems, {"-off.png", "-cursor.png", "-on.png"})},
        {6, Triples(kBarStems + QStringList{"left", "right"}, {".png", "(in).png", "(put).png"}) << "count.png"},
        {7, {"search.png", "search(in).png", "search(put).png"}},
        {5, {"talk.png", "join in.png", "New.png"}},
    };
    int count = 0;
    for (const CFolderNames &folder : folders)
        for (const QString &name : folder.names) {
            const QString path = kctest::SkinPath(folder.category, name);
            EXPECT_TRUE(QFileInfo(path).isFile()) << qPrintable(path);
            // Cutting the four characters of ".png" puts the mark before the suffix:
            // "mail(in).png" becomes "mail(in)@2x.png".
            EXPECT_TRUE(QFileInfo(path.chopped(4) + "@2x.png").isFile()) << qPrintable(path);
            ++count;
        }
    // Guards the lists themselves, since a name dropped from them would otherwise go unnoticed;
    // the total is 61.
    EXPECT_EQ(count, 27 + 28 + 3 + 3);
}

TEST(StripSkinTest, TablesNameThePicturesInRestHoverPressedOrder)
{
    // The command numbers have gaps, so they are listed one by one in the order of kMainStems.
    const int commands[] = {1280, 1281, 1282, 1285, 1287, 1288, 1289, 1290, 1291};
    for (int i = 0; i < 9; ++i) {
        const CTabMainMenu::CCommandArt *art = CTabMainMenu::FindCommandArt(commands[i]);
        ASSERT_NE(art, nullptr) << commands[i];
        EXPECT_EQ(QLatin1String(art->images[0]), kMainStems[i] + "-off.png");
        EXPECT_EQ(QLatin1String(art->images[1]), kMainStems[i] + "-cursor.png");
        EXPECT_EQ(QLatin1String(art->images[2]), kMainStems[i] + "-on.png");
    }
    // Numbers just outside the range and in its gaps must give a null pointer, not a neighbour's
    // entry.
    for (const int missing : {1279, 1283, 1284, 1286, 1292})
        EXPECT_EQ(CTabMainMenu::FindCommandArt(missing), nullptr) << missing;
    for (int key = 0; key < 7; ++key)
        EXPECT_EQ(QLatin1String(CTabMenu::FindKindArt(key)->stem), kBarStems[key]);
    const std::pair<int, const char *> tips[] = {
        {1280, "TOOLTIP_GROUPWARE"}, {1281, "TOOLTIP_WEBDISK"}, {1282, "TOOLTIP_POSTIT"},
        {1285, "TOOLTIP_GUEST"},     {1287, "TOOLTIP_SMS"},     {1288, "TOOLTIP_TALKHISTORY"},
        {1289, "TOOLTIP_FAX"},       {1290, "TOOLTIP_IN"},      {1291, "TOOLTIP_OUT"},
    };
    for (const auto &[command, key] : tips)
        EXPECT_STREQ(CTabMainMenu::FindCommandArt(command)->tipKey, key);
    const char *const barTips[] = {"GROUPWARE_MAIL", "GROUPWARE_APPROVAL", "GROUPWARE_REPORT", "GROUPWARE_WHISPER",
                                   "GROUPWARE_TODO", "GROUPWARE_CIRCLE",   "GROUPWARE_BOARD"};
    for (int key = 0; key < 7; ++key)
        EXPECT_STREQ(CTabMenu::FindKindArt(key)->tipKey, barTips[key]);
}
