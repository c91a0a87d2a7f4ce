/*
 * Exercises the drag data source as a store of bytes by format name: what is set can be read back,
 * and setting a held format again replaces it. The last test goes through the helpers that pack
 * user keys into a source and read them out.
 */
#include "controls/OleDataSourceEx.h"

#include <gtest/gtest.h>

using namespace COM_CONTROL;

TEST(OleDataSourceEx, AcceptsFormatsItNeverOffered)
{
    COleDataSourceEx source;
    EXPECT_TRUE(source.formats().isEmpty()); // a tree drag starts with nothing cached
    // The explicit length of 3 keeps the trailing zero byte, which a plain C string would lose.
    EXPECT_EQ(source.SetData("application/x-drag-image", QByteArray("\x01\x02\x00", 3)), S_OK);
    EXPECT_EQ(source.SetData("text/x-drop-effect", "move"), S_OK);
    EXPECT_EQ(source.formats(), (QStringList{"application/x-drag-image", "text/x-drop-effect"}));
    EXPECT_EQ(source.data("application/x-drag-image"), QByteArray("\x01\x02\x00", 3));
    EXPECT_TRUE(source.hasFormat("text/x-drop-effect"));
}

TEST(OleDataSourceEx, SettingAHeldFormatReplacesItsData)
{
    COleDataSourceEx source;
    QByteArray block("first");
    source.SetData(kPrivateDragFormat, block);
    block[0] = 'X'; // the source keeps its own copy
    EXPECT_EQ(source.data(kPrivateDragFormat), QByteArray("first"));
    EXPECT_EQ(source.SetData(kPrivateDragFormat, QByteArray(1, '\0')), S_OK);
    EXPECT_EQ(source.formats().size(), 1);
    EXPECT_EQ(source.data(kPrivateDragFormat), QByteArray(1, '\0'));
}

TEST(OleDataSourceEx, PrivateFormatCarriesTheProgramsFormatName)
{
    EXPECT_STREQ(kPrivateDragFormat, "application/x-kestrun-Kestrun_09CFE9D1_6D61_4cb6_9D0B_3BB3F643CA82");
}

TEST(OleDataSourceEx, PeopleDragCarriesTheDraggedKeysInOrder)
{
    COleDataSourceEx source;
    // Four keys go in; the empty one and the one with a line break are dropped, so "1024" and "7"
    // come back in that order.
    SetDraggedUserKeys(source, {QStringLiteral("1024"), QString(), QStringLiteral("bad\nkey"), QStringLiteral("7")});
    EXPECT_EQ(DraggedUserKeys(source), QStringList({QStringLiteral("1024"), QStringLiteral("7")}));

    // The text equals a valid key, so an empty result shows that plain text is not read as keys.
    QMimeData other; // text from another program carries no people
    other.setText(QStringLiteral("1024"));
    EXPECT_TRUE(DraggedUserKeys(other).isEmpty());
}
