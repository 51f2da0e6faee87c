// The generation run: from the answers of the three pages to a project on
// disk, with the Generating and Done pages and the messages reached through
// callbacks so the run needs no widgets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wiz_files.h"
#include "wiz_records.h"

// Everything the pages hand to a run.
struct WizardAnswers {
  ProjectRecord project;  // first page, with the set, popup and password answers
  BannerAnswers mode_banner;
  BannerAnswers set_banner;
  ResourceAnswers resources;
};

// Where a run shows what it does: message boxes, the Generating page (its
// names, shown one after another; the page has closed when the call returns)
// and the Done page (the created files).
struct WizardPages {
  WizardMessageSink message;
  std::function<void(const std::vector<std::string> &names)> generating;
  std::function<void(const std::vector<std::string> &files)> done;
};

// How a run ended.
enum class GenerationResult {
  kDone,        // every file written, Done page shown
  kIncomplete,  // some files could not be written (each reported)
  kRefused,     // the abbreviation would put a separator into file names; nothing written
};

// The forcing rules of the third page applied to the answers: a password brings
// the popup state, the popup state brings the set state.
void ApplyStateRules(ProjectRecord &project);

// The names the Generating page shows after its first text, in its order.
std::vector<std::string> GeneratingPageNames(const ProjectRecord &project);
// The files the Done page lists, in its order.
std::vector<std::string> DonePageFiles(const ProjectRecord &project);

// Creates the project's folders, shows the Generating page, writes every
// source and header, then the project script (settings from builder.ini in
// program_dir) and the Done page when the last source was written.
GenerationResult RunGeneration(WizardAnswers answers, const std::string &program_dir,
                               const WizardPages &pages);
