// Small file tests and the clearing of the image folder.
#pragma once

// 1 when the file can be opened for reading, else 0.
int FileExists(const char *path);
// 1 when the path names an existing directory, else 0.
int IsDirectory(const char *path);
// Deletes every "*.bin" file of the image folder (letter case ignored).
void DeleteAllImages(const char *image_folder);
// Deletes every "up*.bin" file of the image folder (letter case ignored).
void DeleteUploadImages(const char *image_folder);
// True when name matches a pattern of literal characters and one '*',
// without regard to letter case.
bool MatchesNoCase(const char *name, const char *pattern);
