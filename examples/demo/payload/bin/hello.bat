@echo off
rem The Setup program of the demo: notes when and where it ran.
echo Quillo SFX demo installed in %CD% > "%~dp0..\installed.txt"
echo started by %sfxname% >> "%~dp0..\installed.txt"
