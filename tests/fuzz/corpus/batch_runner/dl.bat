@echo off
C:
cd \BBS\FILES
dsz port 1 sz @C:\DL.LST
rem done
cd ..
