/*
 * Checks the Japanese text tables and the choice between them and the caller's English. Japanese
 * is chosen only when the first preferred language is exactly "ja", or "ja" followed by "-" or
 * "_". JPStringFromCodes reads at most the table's length, and L consults the language preference
 * on every call.
 */
#include <gtest/gtest.h>

#include "tests/FakePlatform.h"
#include "texts/Texts.h"

namespace {

TEST(Texts, LanguageChoice) {
    struct Case {
        QStringList languages;
        bool japanese;
    };
    // Only the first preference counts: an empty first entry rules out Japanese even with "ja"
    // after it, and matching is case-sensitive.
    const Case cases[] = {
        {{}, false},           {{"ja"}, true},        {{"ja-JP"}, true}, {{"ja_JP.UTF-8"}, true},
        {{"en", "ja"}, false}, {{"Japanese"}, false}, {{"JA"}, false},   {{"", "ja"}, false},
        {{"en-US"}, false},
    };
    for (const Case& c : cases) {
        FakeLanguages languages;
        languages.languages = c.languages;
        EXPECT_EQ(IsJapaneseSystem(languages), c.japanese) << c.languages.join(",").toStdString();
        EXPECT_EQ(L(languages, kCodesQuit, 2, "Quit"), c.japanese ? U(u"\u7d42\u4e86") : "Quit")
            << c.languages.join(",").toStdString();
    }
}

TEST(Texts, TablesHoldExactlyTheirTexts) {
    struct Case {
        const char* name;
        std::span<const char16_t> table;
        std::uint32_t length;
        QString japanese;
    };
    const Case cases[] = {
        {"Eject", kCodesEject, 4, QString::fromUtf8("取り出す")},
        {"Mount", kCodesMount, 4, QString::fromUtf8("マウント")},
        {"Quit", kCodesQuit, 2, QString::fromUtf8("終了")},
        {"NoDriveTail", kCodesNoDriveTail, 12, QString::fromUtf8("ドライブが見つかりません")},
        {"MountFail", kCodesMountFail, 11, QString::fromUtf8("マウントに失敗しました")},
        {"EjectFail", kCodesEjectFail, 11, QString::fromUtf8("取り出しに失敗しました")},
        {"CLIMissing", kCodesCLIMissing, 18,
         QString::fromUtf8("コマンドラインツールが見つかりません")},
        {"InstallFailed", kCodesInstallFailed, 25,
         QString::fromUtf8("コマンドラインツールをインストールできませんでした")},
    };
    for (const Case& c : cases) {
        // Each table holds exactly its characters with no terminating zero, and the count passed
        // to L matches its size.
        EXPECT_EQ(c.table.size(), c.length) << c.name << ": no terminating zero, nothing missing";
        const QString text = JPStringFromCodes(c.table, c.length);
        EXPECT_EQ(text, c.japanese) << c.name;
        EXPECT_EQ(text.size(), c.length) << c.name;
    }
}

TEST(Texts, CountsNeverReadBeyondTheTable) {
    EXPECT_EQ(JPStringFromCodes(kCodesQuit, 1), U(u"\u7d42"));
    EXPECT_EQ(JPStringFromCodes(kCodesQuit, 0), "");
    // A count beyond the table is cut to the table's size, so a count of 100 still gives just the
    // table's two characters.
    EXPECT_EQ(JPStringFromCodes(kCodesQuit, 100), U(u"\u7d42\u4e86"));
}

TEST(Texts, EnglishIsTheCallersOwnTextAndEachUseReadsThePreferenceAgain) {
    FakeLanguages languages;
    const QString english = "Couldn't install the command line tools";
    const QString shown = L(languages, kCodesInstallFailed, 25, english);
    // For English, L hands back the caller's own text, sharing its data.
    EXPECT_EQ(shown.constData(), english.constData()) << "the same text, not a copy";
    // reads counts the language lookups, one for each call of L.
    EXPECT_EQ(languages.reads, 1);

    languages.languages = {"ja"};
    EXPECT_EQ(L(languages, kCodesInstallFailed, 25, english).size(), 25);
    EXPECT_EQ(languages.reads, 2);
    languages.languages = {"en"};
    EXPECT_EQ(L(languages, kCodesInstallFailed, 25, english), english);
    EXPECT_EQ(languages.reads, 3);
}

}  // namespace
