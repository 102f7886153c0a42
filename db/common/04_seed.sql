-- The same SQL on both back ends.
-- Seed rows the program requires and never creates. The administrator's password is not
-- here: the install routine stores the hash of the password chosen at installation.

-- The single settings row. Defaults: reader on COM1; terminals at 9600 baud and TCP port
-- 5000; no deposit, a daily limit of 100 yuan and no replacement fee proposed; consumption
-- password 123456 for new cards; four meal periods. The card key is the cards' factory key
-- FFFFFFFFFFFF in its stored form (UU, Quoted-Printable, Base64); sites change it in the
-- settings dialog.
INSERT INTO systemset (Rport, SMBaud, TCPPort, maxjh, softpassword, kxzhyj, kxzhxe, hkje, blje,
                       password, isbf, isxfxe, sdcount, companyname, companyaddress, companyemail,
                       ShowCaption, PrintCaption, OneLimitMoney, LastTime, systempassword)
VALUES (1, 9600, 5000, 255, 'LDFEOSYxRDkmMUQ5JjFEOSY=', 0, 100, 0, 0,
        '123456', 0, 0, 4, '', '', '',
        '欢迎使用', '消费凭条', 100, 0, '');

-- The administrator with every right (the password hash is written at installation).
INSERT INTO qx (username, password, qx, memo) VALUES ('管理员', '', '111111111111111', '管理员');

-- Meal periods 1 to 4: no fixed charge, no swipe limit.
INSERT INTO ycsd (sdid, sdmc, kssj, jssj, FirstMoney, NextMoney, limitCount) VALUES (1, '一时段', '06:00:00', '09:00:00', 0, 0, 0);
INSERT INTO ycsd (sdid, sdmc, kssj, jssj, FirstMoney, NextMoney, limitCount) VALUES (2, '二时段', '11:00:00', '13:30:00', 0, 0, 0);
INSERT INTO ycsd (sdid, sdmc, kssj, jssj, FirstMoney, NextMoney, limitCount) VALUES (3, '三时段', '17:00:00', '19:30:00', 0, 0, 0);
INSERT INTO ycsd (sdid, sdmc, kssj, jssj, FirstMoney, NextMoney, limitCount) VALUES (4, '四时段', '21:00:00', '23:30:00', 0, 0, 0);

-- Level subsidies: off; no amounts.
INSERT INTO BtInfo (ISbt, btDate, Clearbt, IsLost) VALUES (0, '2000-01-01 00:00:00', 0, 0);
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('A', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('B', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('C', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('D', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('E', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('F', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('G', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('H', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('I', 0, '2000-01-01 00:00:00');
INSERT INTO BtMoneyInfo (GBName, btMoney, ClearDate) VALUES ('J', 0, '2000-01-01 00:00:00');

-- Discounts per card level: full price (1000 per mille).
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('A', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('B', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('C', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('D', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('E', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('F', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('G', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('H', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('I', 1000);
INSERT INTO DiscountInfo (UserGB, Discount) VALUES ('J', 1000);

-- The terminal menu: 20 empty items.
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (1, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (2, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (3, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (4, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (5, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (6, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (7, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (8, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (9, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (10, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (11, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (12, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (13, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (14, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (15, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (16, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (17, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (18, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (19, '', 0);
INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (20, '', 0);

-- Deposit and withdrawal kinds. Code 4 stays free for "充次交费", which the upgrade adds.
INSERT INTO zjlb (code, name, lb, memo) VALUES (1, '现金交费', '增款', 1);
INSERT INTO zjlb (code, name, lb, memo) VALUES (2, '单位补贴', '增款', 1);
INSERT INTO zjlb (code, name, lb, memo) VALUES (3, '因错退还', '增款', 1);
INSERT INTO zjlb (code, name, lb, memo) VALUES (5, '补贴扣除', '减款', 1);
INSERT INTO zjlb (code, name, lb, memo) VALUES (6, '现金提取', '减款', 1);
