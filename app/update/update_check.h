#pragma once
// What the main program's update check makes of a manifest: whether the listed version is
// newer than the program's, and the answer it hands to the controller.

#include "update/update_manifest.h"

#include <QString>

// True when latest is newer than current. Both must be exactly three decimal numbers joined
// by "." (leading zeros allowed: 4.0.018 equals 4.0.18); anything else is never newer.
bool isNewerVersion(const QString &latest, const QString &current);

struct UpdateCheckAnswer {
    int checkSuccess = 0; // 1 when a manifest was read
    int needUpdate = 0;   // 1 when it lists a newer version
    bool mandatory = false;

    bool operator==(const UpdateCheckAnswer &o) const
    {
        return checkSuccess == o.checkSuccess && needUpdate == o.needUpdate && mandatory == o.mandatory;
    }
};

// The answer for a manifest read from a successful (2xx) transfer. A document that is not
// JSON, null, {} or [] is a failed check. An update is needed only for a newer version;
// "mandatory" is passed on only then, so a mandatory release already installed is not
// installed again and again.
UpdateCheckAnswer updateCheckAnswer(const ManifestReading &reading, const QString &programVersion);
