@ECHO OFF
D:
cd SCAN
scan /nomem C:\UPLOADS\*.*
C:
chdir\UPLOADS
cd..
cd D:\SCAN
echo.
  @  avscan  
