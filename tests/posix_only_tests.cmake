# Test files left out of the Windows build, each for what it needs. Files
# named *_posix_test.cpp are left out as well; *_win32_test.cpp files hold the
# Windows counterparts.
set(KESTRIN_POSIX_ONLY_TESTS
  # the system's FFmpeg, for which there is no Windows build here
  media/frames_test.cpp
  media/preview_test.cpp
  media/probe_test.cpp
  # /bin/sh scripts standing in for the tools
  media/tool_runner_test.cpp
  # signals (an interrupt with SIGINT) and POSIX sockets
  app/quit_sequence_test.cpp
  integration/start_and_quit_test.cpp
  # the advisory lock file, XDG folders and desktop dialogs of Linux
  integration/installed_mode_test.cpp
  # the tools without the .exe suffix (integration/windows_win32_test.cpp
  # checks ffmpeg.exe)
  integration/health_route_test.cpp
)
