# Test files left out of the Windows build, each for what it needs. Files
# named *_posix_test.cpp are left out as well; *_win32_test.cpp files hold the
# Windows counterparts.
set(KESTRIN_POSIX_ONLY_TESTS
  # the system's FFmpeg, for which there is no Windows build here
  media/frames_test.cpp
  media/preview_test.cpp
  media/probe_test.cpp
  media/picture_measures.cpp
  catalog/analysis_test.cpp
  catalog/previews_test.cpp
  catalog/duplicates_test.cpp
  catalog/offline_footage_test.cpp
  media/still_hash_test.cpp
  integration/catalogue_workspace.cpp
  integration/scan_road_test.cpp
  integration/preview_routes_test.cpp
  # /bin/sh scripts standing in for the tools and the model server
  media/tool_runner_test.cpp
  provisioning/model_server_start_test.cpp
  app/preparation_job_test.cpp
  integration/local_ai_setup_test.cpp
  # signals (an interrupt with SIGINT, SIGKILL) and POSIX sockets
  app/quit_sequence_test.cpp
  integration/start_and_quit_test.cpp
  integration/scan_crash_test.cpp
  # the advisory lock file, XDG folders and desktop dialogs of Linux
  integration/installed_mode_test.cpp
  # the desktop's programs (xdg-open, the file manager on the session bus,
  # zenity and kdialog) replaced by stand-ins; Windows' Explorer and COM
  # dialog cannot be watched under Wine
  platform/desktop_files_test.cpp
  folder_picker/folder_dialog_test.cpp
  integration/browse_folder_route_test.cpp
  integration/clip_actions_test.cpp
  # the Linux setup script
  provisioning/setup_script_test.cpp
  # tar.zst and tar.xz, POSIX modes and symbolic links in archives
  # (provisioning/archive_extract_win32_test.cpp unpacks ZIP files on Windows)
  provisioning/archive_extract_test.cpp
  # the system's own FFmpeg linked in, and archives with POSIX modes
  provisioning/installers_test.cpp
  # permissions, enforced on a run that gave up root, and names that are no
  # UTF-8 (a Windows name is always Unicode)
  catalog/cache_eviction_test.cpp
  catalog/inventory_test.cpp
  # a service started with a low limit of open files (ulimit)
  integration/hostile_load_test.cpp
  # the tools without the .exe suffix (integration/windows_win32_test.cpp
  # checks ffmpeg.exe)
  integration/health_route_test.cpp
)
