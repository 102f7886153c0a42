-- The same SQL on both back ends.
-- Indexes for the lists and reports, and UNIQUE indexes for the uniqueness rules the
-- program checks before it writes (a duplicate stored meanwhile by a second workstation then
-- fails loudly instead of being stored).

CREATE INDEX lssj_by_time ON lssj (xfsj);
CREATE INDEX lssj_by_account ON lssj (ryid, bs);
-- by card, and by card and counter (the record store looks records up by both)
CREATE INDEX lssj_by_card_counter ON lssj (rfkh, bs);
-- by kind, and the cancelled cards by card (the one-time refund correction at start-up)
CREATE INDEX lssj_by_kind ON lssj (xffs);
CREATE INDEX zx_by_card ON zx (rfkh);
-- the account reconciliation's sums by account and kind, read from the index alone; sums of
-- one kind over a period (subsidy receipts, refunds)
CREATE INDEX lssj_by_account_kind ON lssj (ryid, xffs, xfje);
CREATE INDEX lssj_by_kind_time ON lssj (xffs, xfsj);
CREATE INDEX log_by_time ON log (sjrq);
CREATE INDEX hmd_by_card ON hmd (rfkh);

-- a terminal record is stored once, whichever workstation or road brings it (NULL keys of
-- operator rows and of rows stored before the key existed do not collide). The index leads
-- with the time the key holds (its characters 10 to 21), so the records a collection stores
-- land at its end instead of at one of the many (terminal, card) places a key begins with;
-- unique on the pair is unique on the key, since the time is part of the key. Look a key up
-- with both: substr(RecordKey, 10, 12) = substr(?, 10, 12) AND RecordKey = CAST(? AS VARCHAR(40)).
CREATE UNIQUE INDEX lssj_time_record_key_unique ON lssj ((substr(RecordKey, 10, 12)), RecordKey);

-- the grey records by card and counter (the record store looks them up), and each terminal
-- record at most once among them
CREATE INDEX lssjtemp_by_card_counter ON lssjtemp (rfkh, bs);
CREATE UNIQUE INDEX lssjtemp_record_key_unique ON lssjtemp (RecordKey);

CREATE UNIQUE INDEX ryxx_card_unique ON ryxx (rfkh);
CREATE UNIQUE INDEX ryxx_person_number_unique ON ryxx (rybh);
-- a card number is held by one unfinished card write at a time
CREATE UNIQUE INDEX CardOps_held_unique ON CardOps (HeldNo);
-- an account is held by one unfinished card write at a time
CREATE UNIQUE INDEX CardOps_account_unique ON CardOps (HeldAccount);
CREATE UNIQUE INDEX qx_username_unique ON qx (username);
CREATE UNIQUE INDEX jhsz_terminal_unique ON jhsz (jh);
CREATE UNIQUE INDEX fz_group_unique ON fz (zm);
CREATE UNIQUE INDEX bmxx_name_unique ON bmxx (bmmc);
CREATE UNIQUE INDEX zhu_name_unique ON zhu (zhumc);
CREATE UNIQUE INDEX ban_name_unique ON ban (banmc);
CREATE UNIQUE INDEX zhiwu_name_unique ON zhiwu (name);
CREATE UNIQUE INDEX mz_name_unique ON mz (name);
CREATE UNIQUE INDEX jg_name_unique ON jg (name);
