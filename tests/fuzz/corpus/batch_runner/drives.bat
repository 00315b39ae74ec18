e:
c:
cd "c:\Mixed Case"
cd C:\Mixed Case
x:
cd
program one
	program two	
program three
