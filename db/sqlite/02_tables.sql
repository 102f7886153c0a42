-- Tables of the shipped database with date-time, floating-point or generated columns, in
-- SQLite's types and in their column order, as they stand before the program's start-up
-- upgrade. Date-times: DATETIME columns holding the text "yyyy-MM-dd HH:mm:ss".
-- Money: NUMERIC(19,4) (yuan, four decimals).

-- One row per person and account.
CREATE TABLE ryxx (
  ryid INTEGER NOT NULL PRIMARY KEY,  -- account identifier, highest + 1
  rfzt INTEGER DEFAULT 0,             -- card state: 0, 32, 33, 64, 96, 97
  bmmc VARCHAR(20),                   -- department (a name of bmxx, zhu or ban)
  rybh VARCHAR(10),                   -- person number
  ryxm VARCHAR(20),                   -- person name
  rfkh VARCHAR(10),                   -- card number, six digits
  rfye NUMERIC(19,4) DEFAULT 0,       -- cash balance
  Mrfye NUMERIC(19,4) DEFAULT 0,      -- subsidy balance
  yj NUMERIC(19,4) DEFAULT 0,         -- deposit
  blje NUMERIC(19,4) DEFAULT 0,       -- amount kept back on the card
  LimitMoney NUMERIC(19,4) DEFAULT 0, -- daily spending limit
  LimitTime DATETIME,                 -- expiry date of the card
  UserGB VARCHAR(1),                  -- card level "A" to "J"
  password VARCHAR(6),                -- consumption password of the card
  sd1count INTEGER DEFAULT 0,         -- swipe limits of meal periods 1 to 4
  sd2count INTEGER DEFAULT 0,
  sd3count INTEGER DEFAULT 0,
  sd4count INTEGER DEFAULT 0,
  LssjCount INTEGER DEFAULT 0,        -- card transaction counter as last settled
  zhiwu VARCHAR(20),                  -- post
  mz VARCHAR(20),                     -- ethnicity
  jg VARCHAR(20),                     -- native place
  IDCardNo VARCHAR(20),
  Phone VARCHAR(20),
  Note1 VARCHAR(100),
  khrq DATETIME                       -- opening date (cancellation date of cancelled cards)
);

-- Blacklist: card numbers the terminals refuse.
CREATE TABLE hmd (
  rfkh VARCHAR(10),
  ryid INTEGER,
  sj DATETIME
);

-- Cancelled cards.
CREATE TABLE zx (
  rfkh VARCHAR(10),
  ryxm VARCHAR(20),
  thye REAL,     -- balance refunded
  thyj REAL,     -- deposit refunded
  zxsj DATETIME
);

-- Card replacements.
CREATE TABLE hk (
  ryid INTEGER,
  oldrfkh VARCHAR(10),
  newrfkh VARCHAR(10),
  hkyy VARCHAR(50),       -- "卡损坏" or "卡丢失"
  hksj DATETIME,
  hkje NUMERIC(19,4),     -- balance carried over
  hkjf NUMERIC(19,4)      -- replacement fee
);

-- One row per card transaction (ExecCnt is added by the upgrade).
CREATE TABLE lssj (
  ryid INTEGER,           -- 0 when the card was unknown when the row was stored
  rfkh VARCHAR(10),
  xfjh SMALLINT,          -- terminal number, 0 at the workstation
  xfje NUMERIC(19,4),     -- amount: positive for 消费 and 增款, negative for 减款
  rfye NUMERIC(19,4),     -- balance after the transaction
  xfsj DATETIME,
  bs INTEGER,             -- the card's transaction counter
  hjl INTEGER,
  xffs VARCHAR(10),       -- transaction kind
  xfzl VARCHAR(4),        -- "消费", "增款" or "减款"
  sky VARCHAR(10),        -- operator
  RecordKey VARCHAR(40)   -- identity of the terminal record the row was made from; NULL for operator rows
);

-- Operation log; rows are inserted without a column list.
CREATE TABLE log (
  dn VARCHAR(80),         -- workstation: computer name (IP address)
  sjrq DATETIME,
  nr VARCHAR(200),
  lb VARCHAR(4),          -- "系统", "帐户", "用户", "增款", "减款"
  czy VARCHAR(20)         -- operator
);

CREATE TABLE qx (
  userno INTEGER PRIMARY KEY AUTOINCREMENT,
  username VARCHAR(8),
  password VARCHAR(128),  -- salted PBKDF2 hash, never the password itself
  qx VARCHAR(15),         -- rights, one "1"/"0" per right
  memo VARCHAR(20)        -- operator class
);

CREATE TABLE BtInfo (
  ISbt INTEGER,
  btDate DATETIME,
  Clearbt INTEGER,
  IsLost INTEGER
);

CREATE TABLE BtMoneyInfo (
  GBName VARCHAR(1),
  btMoney NUMERIC(19,4),
  ClearDate DATETIME
);

-- Card writes of a new card number or a cancellation with the card, one row each, made and
-- committed before the card is written; the operation's own transaction marks it done. The
-- number about to be written stays held (unique) until then, so that no other workstation
-- hands it out while the card may exist; so does the account whose card is written (unique),
-- so that no other workstation writes a card of that account meanwhile.
CREATE TABLE CardOps (
  OpId VARCHAR(16) NOT NULL PRIMARY KEY,  -- the identity the card-write journal names
  Kind VARCHAR(20),                       -- as the journal's line names it ("新开帐户", "换卡", ...)
  rfkh VARCHAR(10),                       -- the card written
  HeldNo VARCHAR(10),                     -- the number held until done; NULL when none is
  HeldAccount INTEGER,                    -- the account (ryid) held until done; NULL when none is
  Workstation VARCHAR(80),                -- where it runs: computer name (IP address), as the log
  BeginTime DATETIME,
  Done SMALLINT NOT NULL DEFAULT 0        -- 1 once the operation's rows are stored
);
