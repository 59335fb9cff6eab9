// The rows of the torture table. Each function runs one unit of its row, chosen by index into
// the row's list of unit names; the table in torture_main.cpp says how often and how long.
#pragma once

#include <cstddef>

#include "tests/torture/torture.h"

namespace vastrel::test::torture {

// Call orders of real hosts (host_rows.cpp).
inline constexpr const char* kCallOrderUnits[] = {"open-twice", "mains-cycles", "scanner", "no-mains", "bare-process"};
void callOrders(Context& context, std::size_t unit);
inline constexpr const char* kCreateCloseUnits[] = {"cycles"};
void createClose(Context& context, std::size_t unit);

// Sample rates, block lengths and buffer layouts (host_rows.cpp).
inline constexpr const char* kRateUnits[] = {"0",     "-1",    "nan",    "+inf",   "8000", "22050",
                                             "44100", "96000", "192000", "768000", "1e7"};
void rates(Context& context, std::size_t unit);

// Parameter values, texts and indices (host_rows.cpp).
inline constexpr const char* kParameterUnits[] = {"values"};
void parameters(Context& context, std::size_t unit);
inline constexpr const char* kTextUnits[] = {"canaries", "long-names"};
void texts(Context& context, std::size_t unit);
inline constexpr const char* kIndexUnits[] = {"parameters", "programs", "null-buffers", "keys"};
void indices(Context& context, std::size_t unit);

// The editor (editor_rows.cpp).
inline constexpr const char* kEditorCycleUnits[] = {"load-open-close-unload"};
void editorCycles(Context& context, std::size_t unit);
inline constexpr const char* kEditorMisuseUnits[] = {"open-twice", "rect-before-open", "close-without-open",
                                                     "close-effect-open", "keys-open"};
void editorMisuse(Context& context, std::size_t unit);

// Everything at once on its own thread (thread_rows.cpp).
inline constexpr const char* kThreadUnits[] = {"all-at-once"};
void threads(Context& context, std::size_t unit);

// Vastrel.clap (clap_rows.cpp), in the builds that have it.
inline constexpr const char* kClapCallUnits[] = {"scanner", "activation", "editor-order"};
void clapCalls(Context& context, std::size_t unit);
inline constexpr const char* kClapRateUnits[] = {"0",    "-1",    "nan",   "+inf",   "1e300",  "1",
                                                 "8000", "22050", "44100", "192000", "768000", "1e7"};
void clapRates(Context& context, std::size_t unit);
inline constexpr const char* kClapValueUnits[] = {"values-and-texts"};
void clapValues(Context& context, std::size_t unit);
inline constexpr const char* kClapCycleUnits[] = {"cycles"};
void clapCycles(Context& context, std::size_t unit);

}  // namespace vastrel::test::torture
