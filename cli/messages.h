// What jox says, in one language per run: English, or Simplified Chinese
// when the locale asks for it. Every line jox prints for a person comes from
// the one table in messages.cpp, which holds both languages side by side;
// the engine's own ids (platform/message_ids.h) are in it too, their Chinese
// being the installer's string table, so a message is never said twice.
#pragma once
#include <string>

enum class Language { English, Chinese };

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty
// decides (nulls stand for unset ones); a value that starts with "zh" is
// Chinese, anything else English.
Language languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
// Reads the three variables; called once before anything is printed.
void chooseLanguageFromEnvironment();
void setLanguage(Language language);
Language currentLanguage();

// Ids of jox's own texts, after the engine's.
enum JoxText : int {
  kTxtFirst = 5000,
  kTxtTesting,              // "%s" entry notice of jox test
  kTxtTestingFrom,          // "%s"
  kTxtEndBlockMissing,      // "%s" archive
  kTxtSummaryExtracted,     // "%d"
  kTxtSummaryTested,        // "%d"
  kTxtSummaryFailed,        // "%d"
  kTxtSummaryAllOk,
  kTxtPackSummary,          // files, folders, bytes, volumes: "%lld %lld %llu %zu"
  kTxtListSummary,          // entries, bytes, packed: "%zu %llu %llu"
  kTxtListSolid,
  kTxtListWithComment,
  kTxtReasonAccessDenied,
  kTxtReasonReadOnly,
  kTxtReasonDiskFull,
  kTxtReasonNoSuchFile,
  kTxtReasonPathMissing,
  kTxtReasonInTheWay,
  kTxtReasonNameTooLong,
  kTxtReasonInvalidName,
  kTxtReasonTooManyFiles,
  kTxtReasonNoMemory,
  kTxtKeptNoTerminal,       // "%s" file
  kTxtReplaceQuestion,      // "%s" file, "%lld" size
  kTxtNewName,
  kTxtNeedsPassword,        // "%s" entry
  kTxtHeadersNeedPassword,  // "%s" archive
  kTxtPasswordFor,          // "%s"
  kTxtPasswordForHeaders,   // "%s"
  kTxtWrongPasswordAgain,   // "%d" tries left
  kTxtVolumeMissingNoAsk,   // "%s"
  kTxtVolumeQuestion,       // "%s"
  kTxtRetryQuestion,
  kTxtPasswordPrompt,
  kTxtUnknownCommand,       // "%s"
  kTxtUnknownOption,        // "%s"
  kTxtOptionTakesNoValue,   // "%s"
  kTxtOptionNeedsValue,     // "%s"
  kTxtBadCodePage,          // "%s"
  kTxtCodePageMissing,      // "%d %d"
  kTxtNoPasswordTyped,
  kTxtNoPasswordOnInput,
  kTxtPasswordTwice,
  kTxtCannotReadPasswordFile,  // "%s"
  kTxtPasswordFileEmpty,       // "%s"
  kTxtPasswordNotAnsi,
  kTxtPasswordTooLong,
  kTxtNeedsArchive,         // "%s" command
  kTxtOverwriteTakes,       // "%s"
  kTxtCannotUseArchiveName, // "%s"
  kTxtMaskNotAnsi,          // "%s"
  kTxtDestinationNotAnsi,   // "%s"
  kTxtCannotUseDestination, // "%s"
  kTxtCommentNeedsOne,
  kTxtPackNeedsOperands,
  kTxtOutputNotAnsi,
  kTxtLevelRange,           // "%s"
  kTxtEncryptHeadersNeedPassword,
  kTxtBadVolumeSize,        // "%s"
  kTxtVolumeTooSmall,
  kTxtCannotReadComment,    // "%s"
  kTxtFiltersTake,          // "%s"
  kTxtPpmdTakes,            // "%s"
  kTxtPpmdNeedsLevel,
  kTxtLinksExclusive,
  kTxtCannotUseInput,       // "%s"
  kTxtCannotUseOutput,      // "%s"
  kTxtSfxNeedsOutput,
  kTxtSfxNeedsInput,
  kTxtScriptAndComment,
  kTxtCannotReadScript,     // "%s"
  kTxtCannotReadMessages,   // "%s"
  kTxtCannotReadModule,     // "%s"
  kTxtNoModuleFound,        // "%s" the names tried
  kTxtModuleNeedsName,
  kTxtModuleNotWindows,      // "%s" the module's name, for each fault
  kTxtModuleSixtyFourBit,    // "%s"
  kTxtModuleOtherProcessor,  // "%s"
  kTxtModuleLibrary,         // "%s"
  kTxtModuleCutShort,        // "%s"
  kTxtModuleNoMarker,        // "%s"
  kTxtInterrupted,
  kTxtHelpHint,             // "%s" command
  kTxtPlanNeedsOne,
  kTxtLintNeedsOne,
  kTxtLintLine,
  kTxtLintMore,
  kTxtLintLoneCr,
  kTxtLintLicenseReplaced,
  kTxtLintBraceNotNext,
  kTxtLintUnclosedBlock,
  kTxtLintBlockTooLong,
  kTxtLintBlankInName,
  kTxtLintUnknown,
  kTxtLintUnknownNear,
  kTxtLintCommandInBlock,
  kTxtLintProgramEmpty,
  kTxtLintProgramTooLong,
  kTxtLintPresetupBeforeExtraction,
  kTxtLintPresetupNotInPayload,
  kTxtLintSetupNotInPayload,
  kTxtLintDeleteEmpty,
  kTxtLintDeleteParent,
  kTxtLintDeleteRooted,
  kTxtLintDeleteEverything,
  kTxtLintShortcutFields,
  kTxtLintShortcutNoTarget,
  kTxtLintShortcutTargetMissing,
  kTxtLintSilentAfterOne,
  kTxtLintSilentReplaced,
  kTxtPlanInstaller,
  kTxtPlanNoScript,
  kTxtPlanTitle,
  kTxtPlanModuleCaption,
  kTxtPlanDestination,
  kTxtPlanDestCurrent,
  kTxtPlanDestRelative,
  kTxtPlanDestAsWritten,
  kTxtPlanDestProgramFiles,
  kTxtPlanDestTemp,
  kTxtPlanAlsoOffers,
  kTxtPlanSavePath,
  kTxtPlanText,
  kTxtPlanStartSilent,
  kTxtPlanStartWaits,
  kTxtPlanStartAtOnce,
  kTxtPlanAsks,
  kTxtPlanLicense,
  kTxtPlanNoCaption,
  kTxtPlanTempQuestion,
  kTxtPlanUnder,
  kTxtPlanPasswordHeaders,
  kTxtPlanPasswordFiles,
  kTxtPlanReplaceAll,
  kTxtPlanReplaceSkip,
  kTxtPlanReplaceAsk,
  kTxtPlanElevation,
  kTxtPlanNoManifest,
  kTxtPlanManifest,
  kTxtPlanLikely,
  kTxtPlanMessages,
  kTxtPlanNoLanguage,
  kTxtPlanRtl,
  kTxtPlanLtr,
  kTxtPlanNoMessages,
  kTxtPlanPresetup,
  kTxtPlanDelete,
  kTxtPlanFromPayload,
  kTxtPlanFiles,
  kTxtPlanFolder,
  kTxtPlanShortcuts,
  kTxtPlanDescription,
  kTxtPlanIcon,
  kTxtPlanTargetNotInPayload,
  kTxtPlanSetup,
  kTxtPlanOmitted,
  kTxtPlanLine,
  kTxtPlanTooLong,
  kTxtPlanParameters,
  kTxtPlanVerb,
  kTxtPlanWaited,
  kTxtPlanNotWaited,
  kTxtPlanNotInPayload,
  kTxtPlanWarning,
  kTxtPlanMoreWarnings,
  kTxtTrNotUtf8,
  kTxtTrNotALine,
  kTxtTrUnknownSection,
  kTxtTrEntryBeforeSection,
  kTxtTrDirection,
  kTxtTrScale,
  kTxtTrNeedsQuotes,
  kTxtTrNoClosingQuote,
  kTxtTrUnknownEscape,
  kTxtTrAfterQuote,
  kTxtTrControlCharacter,
  kTxtTrNotInCodePage,
  kTxtTrOriginalNotInCodePage,
  kTxtTrTooLong,
  kTxtTrUnknownStringId,
  kTxtTrUnknownString,
  kTxtTrUnknownControl,
  kTxtTrUnknownDialogText,
  kTxtTrBadKey,
  kTxtTrDuplicate,
  kTxtTrConversions,
  kTxtTrBlockTooLarge,
  kTxtTrProblem,
  kTxtTrFileProblem,
  kTxtMessagesNeedsAction,
  kTxtMessagesMakeNeeds,
  kTxtMessagesDumpNeeds,
  kTxtMessagesNoBlock,
  kTxtMessagesNotFound,
  kTxtMessagesWritten,
  kTxtCannotReadIcon,       // "%s"
  kTxtCannotReadBitmap,     // "%s"
  kTxtIconNotIcon,          // "%s" the file, for each fault of an icon or picture
  kTxtIconDamaged,          // "%s"
  kTxtBitmapNotBitmap,      // "%s"
  kTxtBitmapDepth,          // "%s"
  kTxtBitmapCompressed,     // "%s"
  kTxtBitmapSize,           // "%s %d %d" the file and the largest width and height
  kTxtBitmapDamaged,        // "%s"
  kTxtVersionInfoForm,      // "%s"
  kTxtVersionInfoKey,       // "%s"
  kTxtVersionInfoValue,     // "%s" the key
  kTxtModuleLayout,         // "%s" the module, for each fault of rewriting it
  kTxtModuleSigned,         // "%s"
  kTxtModuleResources,      // "%s"
  kTxtModuleSectionAfterResources,  // "%s"
  kTxtModuleResourcesTooLarge,      // "%s"
  kTxtBadMtime,             // "%s"
  kTxtBadSourceDateEpoch,   // "%s"
  kTxtCannotStampChecksum,  // "%s"
  kTxtLast,
};

// The text of an id in the run's language, UTF-8; English where the
// language has none (or, for an engine id, where the code page cannot
// hold it: that is the caller's test). Empty for an unknown id.
const char* textOf(int id);
const char* englishTextOf(int id);
// The Chinese text, empty when there is none.
const char* chineseTextOf(int id);

// printf-style: the id's text in the run's language with the arguments.
std::string say(int id, ...);

// A message of the packer (pack/ words them in English) in the run's
// language; unchanged when English or when no pattern of the table knows it.
std::string translateBuilderMessage(const std::string& english);

// The conversions (%s, %d, %lld ...) of a text in order, for the check that
// every translation takes the same arguments as its English text.
std::string conversionsOf(const char* text);
// Ids of the table, in order, for that check.
int tableSize();
int tableIdAt(int index);
