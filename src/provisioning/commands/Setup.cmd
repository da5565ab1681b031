@echo off
rem Sets up Kestrin's local AI: installs the FFmpeg tools and the model server
rem into the workspace, then starts the server and downloads the models.
setlocal
"%~dp0kestrin-setup-runtime.exe"
if errorlevel 1 goto failed
"%~dp0kestrin-prepare-models.exe"
if errorlevel 1 goto failed
echo Kestrin's local AI is set up.
set status=0
goto done
:failed
echo Setup did not finish. Run Setup.cmd again to continue where it stopped.
set status=1
:done
rem A window opened by double-click would close before the result could be read.
echo %cmdcmdline% | find /i "%~0" >nul && pause
exit /b %status%
