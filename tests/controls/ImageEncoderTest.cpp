/*
 * Checks that the encoder lookup takes a MIME type only in its exact spelling, and that the format
 * name it hands back is one Qt's image writer lists for that type.
 */
#include "controls/ImageEncoder.h"

#include <QImageWriter>
#include <gtest/gtest.h>

using COM_CONTROL::GetImageEncoderClsid;

TEST(ImageEncoder, MimeTypeMatchesExactly)
{
    const struct
    {
        const char *mime;
        BOOL found;
    } rows[] = {
        {"image/png", TRUE},   {"image/jpeg", TRUE}, {"image/PNG", FALSE},       {"Image/jpeg", FALSE},
        {"image/png ", FALSE}, {"", FALSE},          {"image/x-unknown", FALSE},
    };
    for (const auto &row : rows) {
        // The marker shows whether a failed lookup writes to the buffer: "image/PNG" must return
        // FALSE and leave "untouched" in place.
        QByteArray format = "untouched";
        EXPECT_EQ(GetImageEncoderClsid(row.mime, &format), row.found) << row.mime;
        if (row.found)
            EXPECT_TRUE(QImageWriter::imageFormatsForMimeType(row.mime).contains(format)) << row.mime;
        else
            EXPECT_EQ(format, "untouched") << row.mime;
    }
}

TEST(ImageEncoder, FormatNameWritesThatType)
{
    QByteArray format;
    ASSERT_TRUE(GetImageEncoderClsid("image/png", &format));
    EXPECT_EQ(format, "png");
}
