# Sign-in and the first-run onboarding.
include(identity/signin.cmake)
include(identity/onboarding.cmake)
