// The part of the tool that reads and writes files, loaded only when a
// command needs it.
//
// The image and video libraries (OpenImageIO, FFmpeg's, Exiv2, libwebp)
// and the few hundred libraries they load in turn take a fifth of a second
// to load and relocate, before main runs.  --version, info and a mistyped
// option need none of them, so the commands that read or write files
// (apply, analyze, plan, join, demo, and --help, which lists the formats)
// live in a shared library of their own beside the module,
// libautocolor_files.so, which the tool loads (files_loader.cpp) once the
// command line is parsed.  It carries its own copies of the engine and
// hostkit and exports nothing but the two functions below; the tool and
// the part must come from one build, which the stamp checks.
#pragma once

#include <atomic>

#include "command_line/cli_options.h"

namespace autocolor::cli {

// The part's file name, and its two entry points.
inline constexpr char kFilesPartName[] = "libautocolor_files.so";
inline constexpr char kFilesPartRun[] = "autocolor_files_run";
inline constexpr char kFilesPartStamp[] = "autocolor_files_stamp";

// Runs the command of `options`, with `stop` set by Ctrl-C; returns the
// exit code, its failure already reported on stderr.
using FilesPartRun = int (*)(const Options* options, std::atomic<bool>* stop);
// The build the part comes from (FilesPartStampOf), for the tool to compare
// with its own.
using FilesPartStamp = const char* (*)();

// What tells a build apart for the part: its version and the layout of the
// options it is handed.
const char* FilesPartStampOf();

// Runs the command of `options` in the part: loads it, checks its stamp
// and returns its exit code.  Throws RunError when it cannot be loaded.
int RunInFilesPart(const Options& options);

}  // namespace autocolor::cli
