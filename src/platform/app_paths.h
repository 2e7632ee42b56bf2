#pragma once

#include <QString>

// Standard folders of the platform. Under test a root folder replaces them all,
// so nothing a test writes reaches the user's real folders.
namespace AppPaths {
QString applicationSupport();
QString documents();
QString temporary();
QString downloads();
QString config();

// Points every folder at subfolders of root (created on demand). Empty root restores the real ones.
void setTestRoot(const QString &root);
QString testRoot();
} // namespace AppPaths
