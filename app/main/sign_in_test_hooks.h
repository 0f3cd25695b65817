#pragma once
// Test runs only: the end-to-end harness puts a picture in front of a simulated camera, or answers
// the image picker with a file, so a fresh start can be signed in through the sign-in screens.
// Compiled only into builds with LINTRA_TEST_HOOKS, and active only while LINTRA_TEST_RUN is "1":
//   LINTRA_TEST_CAMERA_IMAGE=<picture>  the only camera shows this picture, frame after frame;
//   LINTRA_TEST_PICK_IMAGE=<picture>    the modal picks this file as soon as it shows;
//   LINTRA_TEST_GUIDES_SEEN=1           both guides count as seen, so they stay off the shell;
//   LINTRA_TEST_MIC_PRIMER=1            the microphone primer shows as on a new device (else it
//                                       counts as shown, so it stays off the screens tests drive).
// Either one also starts sign-in from the welcome page, as its button would.

#include "platform/state/container.h"

namespace lintra {

void installSignInTestHooks(Container& c);

}  // namespace lintra
